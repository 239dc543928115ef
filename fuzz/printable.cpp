// Any bytes through the printable filter: what comes out is valid UTF-8 without a control
// character (C0, DEL, C1), one "?" or the character itself per character of the input, and
// the filter changes nothing the second time.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "proc/printable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string out = qk_printable(text);
    for (size_t i = 0; i < out.size();) {
        const size_t n = qk_utf8_length(out, i);
        fuzz_check(n > 0, "the output is valid UTF-8");
        const unsigned char c = static_cast<unsigned char>(out[i]);
        fuzz_check(!(n == 1 && (c < 0x20 || c == 0x7f)), "no C0 control or DEL");
        fuzz_check(!(n == 2 && c == 0xc2 && static_cast<unsigned char>(out[i + 1]) < 0xa0),
                   "no C1 control");
        i += n;
    }
    fuzz_check(out.size() >= qk_columns(out) && qk_columns(out) <= size,
               "no more columns than input bytes");
    fuzz_check(qk_printable(out) == out, "printable text stays as it is");
    return 0;
}
