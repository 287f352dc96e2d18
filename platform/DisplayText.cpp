#include "DisplayText.h"

#include <QStringList>
#include <array>

namespace sumbrook {

namespace {

constexpr std::array<char, 16> HexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Length of the valid UTF-8 sequence at the start of bytes, 0 when there is none; the code point
// goes to codePoint. Overlong forms, surrogates and values past U+10FFFF are not valid.
std::size_t decodeOne(std::string_view bytes, char32_t& codePoint) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80; // allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (at(i) & 0x3F);
    }
    codePoint = value;
    return length;
}

// The characters that break or reorder a line, and those that show nothing at all, so that a
// name holding one would look like another name.
bool shownAsCodeEscape(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) ||     // C1 controls
           c == 0x061C ||                  // Arabic letter mark
           (c >= 0x200B && c <= 0x200F) || // zero-width space, (non-)joiner, LRM, RLM
           c == 0x2028 || c == 0x2029 ||   // line and paragraph separators
           (c >= 0x202A && c <= 0x202E) || // bidi embeddings and overrides
           (c >= 0x2060 && c <= 0x2069) || // word joiner, invisible operators, bidi isolates
           c == 0xFEFF;                    // zero-width no-break space (byte-order mark)
}

enum class TTabs { Expand, Escape };

// Walks the shown characters of a line, handing each to sink in order.
template <typename Sink> void forEachShown(std::string_view bytes, TTabs tabs, Sink&& sink) {
    int column = 0;
    const auto put = [&](char32_t c) {
        sink(c);
        ++column;
    };
    const auto escape = [&](char kind, unsigned value, int digits) {
        put(U'\\');
        put(static_cast<char32_t>(kind));
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            put(static_cast<char32_t>(HexDigits[(value >> shift) & 0xF]));
    };
    while (!bytes.empty()) {
        char32_t c = 0;
        const std::size_t length = decodeOne(bytes, c);
        if (length == 0) {
            escape('x', static_cast<unsigned char>(bytes.front()), 2);
            bytes.remove_prefix(1);
            continue;
        }
        bytes.remove_prefix(length);
        if (c == U'\t' && tabs == TTabs::Expand) {
            do
                put(U' ');
            while (column % TabSize != 0);
        } else if (c < 0x20 || c == 0x7F) {
            escape('x', static_cast<unsigned>(c), 2);
        } else if (shownAsCodeEscape(c)) {
            escape('u', static_cast<unsigned>(c), 4);
        } else {
            put(c);
        }
    }
}

QString shownText(std::string_view bytes, TTabs tabs) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    forEachShown(bytes, tabs, [&](char32_t c) {
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(static_cast<char16_t>(c));
        }
    });
    return text;
}

} // namespace

QString DisplayText(std::string_view bytes) {
    return shownText(bytes, TTabs::Expand);
}

int DisplayColumns(std::string_view bytes) {
    int columns = 0;
    forEachShown(bytes, TTabs::Expand, [&](char32_t) { ++columns; });
    return columns;
}

QString DisplayName(std::string_view bytes) {
    return shownText(bytes, TTabs::Escape);
}

QString DisplayMessage(std::string_view bytes) {
    QStringList lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = bytes.find('\n', start);
        lines << DisplayName(bytes.substr(start, end - start));
        if (end == std::string_view::npos)
            return lines.join('\n');
        start = end + 1;
    }
}

} // namespace sumbrook
