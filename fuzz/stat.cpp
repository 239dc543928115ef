// One process's stat text, as any bytes: parse_stat never reads outside the text, and a
// text it takes has state D two characters after its last ")", the command name between
// the first "(" and that ")" (cut to 63 characters) and an age between 0 and the uptime.
#include <cstdint>
#include <cstring>

#include "fuzz/check.h"
#include "fuzz/exact_copy.h"
#include "fuzz/stat_rules.h"
#include "monitor/scanner.h"

namespace {

constexpr double kUptime = 5000.0;
constexpr double kTicksPerSecond = 100.0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto copy = fuzz_copy(data, size, false);
    const char* text = copy.get();

    dst_t rec;
    std::memset(&rec, 0x55, sizeof rec);
    if (!parse_stat(text, size, kUptime, kTicksPerSecond, &rec)) return 0;

    const char* close = fuzz_last_of(text, size, ')');
    fuzz_check(close && size - static_cast<size_t>(close - text) > 2 && close[2] == 'D',
               "a text is taken only with state D two characters after its last )");
    fuzz_check_stat_name(text, size, close, rec.comm);
    fuzz_check(rec.age >= 0 && rec.age <= kUptime, "the age lies between 0 and the uptime");
    return 0;
}
