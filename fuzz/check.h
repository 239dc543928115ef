#pragma once
// A broken rule is a finding: it is named on standard error, then abort() makes libFuzzer
// report a crash and keep the input.
#include <cstdio>
#include <cstdlib>

inline void fuzz_check(bool ok, const char* rule) {
    if (ok) return;
    std::fprintf(stderr, "fuzz finding: %s\n", rule);
    std::abort();
}
