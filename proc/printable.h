#pragma once

#include <string>

// The length of the valid UTF-8 sequence at text[i] (shortest form, no surrogate, at most
// U+10FFFF), or 0 when the byte there starts none.
inline size_t qk_utf8_length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n;
    unsigned min;
    if (c < 0x80) return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    unsigned cp = c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

// `text` as it may reach a terminal or a window: every byte that is not part of printable
// UTF-8 shows as "?", as ps shows process names in a UTF-8 locale. A control character (below
// 0x20, 0x7f, and the C1 controls U+0080 to U+009F, such as the two-byte CSI) is one "?", each
// byte of invalid UTF-8 another.
inline std::string qk_printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = qk_utf8_length(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool control =
            n == 0 || (n == 1 && (c < 0x20 || c == 0x7f)) ||
            (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0);
        if (control)
            out += '?';
        else
            out.append(text, i, n);
        i += n == 0 ? 1 : n;
    }
    return out;
}

// The columns that printable text takes on a terminal: one per character.
inline size_t qk_columns(const std::string& printable) {
    size_t n = 0;
    for (unsigned char c : printable)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}
