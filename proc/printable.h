#pragma once

#include <cstddef>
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

// The code point of the valid UTF-8 sequence of `n` bytes at text[i].
inline unsigned qk_code_point(const std::string& text, size_t i, size_t n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned cp = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    return cp;
}

// Whether a terminal must not be given the character `cp` as it is: a control character
// (below 0x20, 0x7f, and the C1 controls U+0080 to U+009F, such as CSI), or a bidirectional
// control, which would show what follows it reordered (U+202E turns "exe.txt" around).
inline bool qk_hidden_code_point(unsigned cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e ||
           cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// `text` as it may reach a terminal or a window: every byte that is not part of printable
// UTF-8 shows as "?", as ps shows process names in a UTF-8 locale. A control character or a
// bidirectional control is one "?", each byte of invalid UTF-8 another.
inline std::string qk_printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = qk_utf8_length(text, i);
        if (n == 0 || qk_hidden_code_point(qk_code_point(text, i, n)))
            out += '?';
        else
            out.append(text, i, n);
        i += n == 0 ? 1 : n;
    }
    return out;
}

// JSON text (valid UTF-8) with every hidden character that is still raw written as \uXXXX:
// JSON writers escape only the C0 controls, and a terminal that shows the JSON would act on
// the others. Outside its strings JSON is ASCII, so this changes only what the strings show.
inline std::string qk_json_escape_hidden(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size();) {
        const size_t n = qk_utf8_length(json, i);
        const unsigned cp = n ? qk_code_point(json, i, n) : 0; // 0 for a stray byte: kept
        if (n && qk_hidden_code_point(cp)) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(cp >> shift) & 0xf];
        } else {
            out.append(json, i, n ? n : 1);
        }
        i += n ? n : 1;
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
