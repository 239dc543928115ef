// One task's stat text, as any bytes: parse_proc_stat never reads outside it, the state it
// gives is the character after its last ")" and a space, and the name the text between the
// first "(" and that ")" (cut to 63 bytes). A pid from an entry name is one the kernel writes.
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "fuzz/check.h"
#include "fuzz/exact_copy.h"
#include "fuzz/stat_rules.h"
#include "proc/stat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto copy = fuzz_copy(data, size, false);
    const char* text = copy.get();
    for (const bool full : {false, true}) {
        ProcStat st;
        if (!parse_proc_stat(text, size, full, &st)) continue;
        const char* close = fuzz_last_of(text, size, ')');
        fuzz_check(close && size - static_cast<size_t>(close - text) > 2 && close[1] == ' ' &&
                       close[2] == st.state,
                   "the state is the character after the last ) and a space");
        if (!full && st.state != 'D') continue;
        fuzz_check_stat_name(text, size, close, st.comm);
        fuzz_check(st.cpu >= -1, "the CPU is one or unknown");
    }
    // The same bytes as a /proc entry name (up to a NUL, as a name ends).
    const auto name = fuzz_copy(data, size, true);
    int pid = 0;
    if (proc_entry_pid(name.get(), &pid)) {
        fuzz_check(pid > 0 && name[0] != '0', "a pid is positive, without a leading zero");
        for (const char* p = name.get(); *p; ++p)
            fuzz_check(*p >= '0' && *p <= '9', "a pid is digits only");
    }
    return 0;
}
