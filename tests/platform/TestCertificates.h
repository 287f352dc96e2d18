// Throwaway certificates for TLS tests, made with OpenSSL at test time: a certificate authority
// of its own and server certificates it signs for the names given. The program side is made to
// trust the authority for the test alone, so nothing of the system's trust store is touched.
#pragma once

#include <QByteArray>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sumbrook::test {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// A server's certificate and the key that goes with it.
struct ServerIdentity {
    Key key;
    Certificate certificate;
};

class TestAuthority {
public:
    explicit TestAuthority(const std::string& name)
        : m_key(makeKey())
        , m_certificate(sign(name, m_key.get(), nullptr,
                             {{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,keyCertSign,cRLSign"},
                              {NID_subject_key_identifier, "hash"}})) {}

    // A server certificate for the subject alternative names given, as OpenSSL writes them
    // ("IP:127.0.0.1,DNS:localhost").
    ServerIdentity Issue(const std::string& alternativeNames) const {
        ServerIdentity identity{makeKey(), nullptr};
        identity.certificate = sign("Sumbrook test server", identity.key.get(), this,
                                    {{NID_basic_constraints, "critical,CA:FALSE"},
                                     {NID_key_usage, "critical,digitalSignature"},
                                     {NID_ext_key_usage, "serverAuth"},
                                     {NID_subject_alt_name, alternativeNames},
                                     {NID_subject_key_identifier, "hash"},
                                     {NID_authority_key_identifier, "keyid:always"}});
        return identity;
    }

    // The authority's own certificate, as PEM text.
    QByteArray CertificatePem() const {
        const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
        if (!out || PEM_write_bio_X509(out.get(), m_certificate.get()) != 1)
            throw std::runtime_error("test authority: cannot write its certificate");
        char* data = nullptr;
        const long size = BIO_get_mem_data(out.get(), &data);
        return QByteArray(data, size);
    }

private:
    static Key makeKey() {
        Key key(EVP_EC_gen("P-256"));
        if (!key)
            throw std::runtime_error("test authority: cannot make a key");
        return key;
    }

    // A certificate for the key, signed by the authority, or by the key itself when there is
    // no authority: the authority's own.
    Certificate sign(const std::string& commonName, EVP_PKEY* key, const TestAuthority* authority,
                     const std::vector<std::pair<int, std::string>>& extensions) const {
        static long serial = 0;
        Certificate certificate(X509_new());
        X509* const made = certificate.get();
        X509_NAME* const subject = X509_get_subject_name(made);
        bool ok = made && X509_set_version(made, 2) == 1 &&
                  ASN1_INTEGER_set(X509_get_serialNumber(made), ++serial) == 1 &&
                  X509_gmtime_adj(X509_getm_notBefore(made), -3600) &&
                  X509_gmtime_adj(X509_getm_notAfter(made), 24 * 3600) &&
                  X509_set_pubkey(made, key) == 1 &&
                  X509_NAME_add_entry_by_txt(
                      subject, "CN", MBSTRING_UTF8,
                      reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
        X509* const issuer = authority ? authority->m_certificate.get() : made;
        ok = ok && X509_set_issuer_name(made, X509_get_subject_name(issuer)) == 1;
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer, made, nullptr, nullptr, 0);
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* const extension =
                ok ? X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()) : nullptr;
            ok = extension && X509_add_ext(made, extension, -1) == 1;
            X509_EXTENSION_free(extension);
        }
        EVP_PKEY* const signer = authority ? authority->m_key.get() : key;
        if (!ok || X509_sign(made, signer, EVP_sha256()) <= 0)
            throw std::runtime_error("test authority: cannot make a certificate for " + commonName);
        return certificate;
    }

    Key m_key;
    Certificate m_certificate;
};

} // namespace sumbrook::test
