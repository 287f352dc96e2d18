// OpenSSL's MD5, the independent oracle the digest tests check ours against, as lower-case hex.
#pragma once

#include <cstddef>
#include <openssl/evp.h>
#include <string>

namespace sumbrook::test {

inline std::string hexOf(const unsigned char* bytes, std::size_t count) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += Hex[bytes[i] >> 4];
        text += Hex[bytes[i] & 15];
    }
    return text;
}

inline std::string opensslMd5(const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest, &length, EVP_md5(), nullptr);
    return hexOf(digest, length);
}

} // namespace sumbrook::test
