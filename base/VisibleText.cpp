/*
 * Decodes text one UTF-8 sequence at a time and rebuilds it for display, with escapes in place of
 * what cannot be shown; a separate encoder goes the other way, from a code point to bytes. Utf8At
 * validates and measures each sequence, and VisibleText copies it, escapes it, or escapes a single
 * byte where no sequence is valid.
 */
#include "base/VisibleText.h"

#include <cstddef>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence that starts at text[i], with its code point in cp; 0
// when no valid one starts there (a stray byte, a cut or overlong sequence, a surrogate).
size_t Utf8At(std::string_view text, size_t i, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    char32_t least = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, least = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, least = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    // i lies inside the text, so the subtraction cannot wrap; the test keeps the loop below from
    // reading past the end.
    if (text.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The bytes C0 80 decode to 0, below the least value 0x80 for two bytes, so this overlong form
    // is refused.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string VisibleText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    char escape[8];
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t length = Utf8At(text, i, cp);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            shown += escape;
            // Only the one bad byte is passed over, so a valid sequence right after it is still
            // found.
            ++i;
            continue;
        }
        if (cp == '\n')
            shown += "\\n";
        else if (cp == '\r')
            shown += "\\r";
        else if (cp == '\t')
            shown += "\\t";
        else if (cp < 0x20 || cp == 0x7F)
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(cp)), shown += escape;
        else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(cp)), shown += escape;
        else
            shown.append(text.substr(i, length));
        i += length;
    }
    return shown;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out += char(0xc0 | c >> 6);
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3f));
        out += char(0x80 | (c >> 6 & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}
