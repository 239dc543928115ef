// One process's stat text, as any bytes: parse_stat never reads outside the text, and a
// text it takes has state D two characters after its last ")", the command name between
// the first "(" and that ")" (cut to 63 characters) and an age between 0 and the uptime.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/check.h"
#include "monitor/scanner.h"

namespace {

constexpr double kUptime = 5000.0;
constexpr double kTicksPerSecond = 100.0;

const char* last_of(const char* text, size_t size, char c) {
    for (size_t i = size; i > 0; --i)
        if (text[i - 1] == c) return text + i - 1;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exactly sized heap copy: ASan catches a read past its end.
    std::unique_ptr<char[]> copy(new char[size]);
    if (size) std::memcpy(copy.get(), data, size);
    const char* text = copy.get();

    dst_t rec;
    std::memset(&rec, 0x55, sizeof rec);
    if (!parse_stat(text, size, kUptime, kTicksPerSecond, &rec)) return 0;

    const char* close = last_of(text, size, ')');
    fuzz_check(close && size - static_cast<size_t>(close - text) > 2 && close[2] == 'D',
               "a text is taken only with state D two characters after its last )");
    fuzz_check(std::memchr(rec.comm, '\0', sizeof rec.comm), "comm is terminated");
    const char* open = static_cast<const char*>(std::memchr(text, '(', size));
    size_t n = open && open < close ? static_cast<size_t>(close - open - 1) : 0;
    if (n > sizeof rec.comm - 1) n = sizeof rec.comm - 1;
    fuzz_check(rec.comm[n] == '\0' && (n == 0 || std::memcmp(rec.comm, open + 1, n) == 0),
               "comm is the text between the first ( and the last ), cut to 63 characters");
    fuzz_check(rec.age >= 0 && rec.age <= kUptime, "the age lies between 0 and the uptime");
    return 0;
}
