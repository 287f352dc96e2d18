/*
 * Turns a name held as raw bytes into display text by walking it one sequence at a time. Bytes
 * below 0x80 are taken as they are, other lead bytes go through decodeUtf8, which checks the whole
 * sequence and returns its length or 0. A byte that starts no valid sequence is shown as "\xHH" on
 * its own and the walk goes on at the next byte; every decoded code point is then checked by
 * needsEscape before it is shown as a character.
 */
#include "DisplayName.h"

#include <cstddef>

namespace sumbrook {

namespace {

bool isContinuation(unsigned char c) {
    // Continuation bytes have the bit pattern 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

// Decodes the UTF-8 sequence at pos into codePoint and returns its length, or 0 when no valid
// sequence (shortest form, no surrogate, at most U+10FFFF) starts there.
std::size_t decodeUtf8(std::string_view bytes, std::size_t pos, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    std::size_t length = 0;
    char32_t minimum = 0;
    // Leads C0 and C1 are left out because they can only give overlong two-byte forms; leads above
    // F4 could only give code points past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        // The mask keeps the payload bits of the lead. Example: "é" is C3 A9: C3 gives 0x03, then
        // (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so the length is 2.
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid.
    if (pos + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[pos + i]);
        if (!isContinuation(next))
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The minimum check rejects the overlong three- and four-byte forms the lead ranges still let
    // through: E0 80 80 decodes to 0, below 0x800.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool needsEscape(char32_t c) {
    // C0 controls, DEL and the C1 controls, the line and paragraph separators, the embeddings and
    // overrides U+202A to U+202E, and the isolates U+2066 to U+2069.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString hex(unsigned value, int width) {
    // Zero-padded upper-case hex: hex(0x1B, 2) gives "1B".
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString DisplayName(std::string_view bytes) {
    QString shown;
    shown.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        char32_t codePoint = byte;
        const std::size_t length = byte < 0x80 ? 1 : decodeUtf8(bytes, pos, codePoint);
        // Only the lead byte is escaped, so the bytes after it each get their own chance to start
        // a valid sequence: "a", FF, "b" shows as a\xFFb.
        if (length == 0) {
            shown += QStringLiteral("\\x") + hex(byte, 2);
            ++pos;
            continue;
        }
        if (needsEscape(codePoint)) {
            shown += codePoint < 0x80 ? QStringLiteral("\\x") + hex(codePoint, 2)
                                      : QStringLiteral("\\u") + hex(codePoint, 4);
        } else {
            // fromUcs4 writes code points above U+FFFF as a surrogate pair.
            shown += QString::fromUcs4(&codePoint, 1);
        }
        pos += length;
    }
    return shown;
}

} // namespace sumbrook
