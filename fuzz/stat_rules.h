#pragma once
// What a stat text that a parser takes must hold: its name is the text between the first "("
// and the last ")", cut to fit the record's `comm` (63 bytes and a NUL).
#include <cstddef>
#include <cstring>

#include "fuzz/check.h"

inline const char* fuzz_last_of(const char* text, size_t size, char c) {
    for (size_t i = size; i > 0; --i)
        if (text[i - 1] == c) return text + i - 1;
    return nullptr;
}

// `close` is the text's last ")".
inline void fuzz_check_stat_name(const char* text, size_t size, const char* close,
                                 const char (&comm)[64]) {
    fuzz_check(std::memchr(comm, '\0', sizeof comm), "comm is terminated");
    const char* open = static_cast<const char*>(std::memchr(text, '(', size));
    size_t n = open && open < close ? static_cast<size_t>(close - open - 1) : 0;
    if (n > sizeof comm - 1) n = sizeof comm - 1;
    fuzz_check(comm[n] == '\0' && (n == 0 || std::memcmp(comm, open + 1, n) == 0),
               "comm is the text between the first ( and the last ), cut to 63 bytes");
}
