// A "KEY: VALUE" text as sched, status and fdinfo files are, as any bytes up to their
// terminator: field_integer and field_nanoseconds read no further, and a value they take is
// spelled in the text after its key.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fuzz/check.h"
#include "fuzz/exact_copy.h"
#include "proc/procfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto copy = fuzz_copy(data, size, true);
    const char* text = copy.get();
    char spelled[40];
    for (const char* key : {"mnt_id", "voluntary_ctxt_switches", "nonvoluntary_ctxt_switches",
                            "flags", "pos", "fuse_connection"}) {
        long long value = -1;
        if (!field_integer(text, key, &value)) continue;
        fuzz_check(value >= 0, "an integer field holds digits only");
        std::snprintf(spelled, sizeof spelled, "%lld", value);
        const char* at = std::strstr(text, key);
        fuzz_check(at && std::strstr(at, spelled), "the value stands after its key");
    }
    for (const char* key : {"se.exec_start", "se.sum_exec_runtime", "se.vruntime"}) {
        long long ns = 0;
        if (!field_nanoseconds(text, key, &ns)) continue;
        const long long whole = ns < 0 ? -(ns / 1000000) : ns / 1000000;
        const long long part = ns < 0 ? -(ns % 1000000) : ns % 1000000;
        std::snprintf(spelled, sizeof spelled, "%lld.%06lld", whole, part);
        const char* at = std::strstr(text, key);
        fuzz_check(at && std::strstr(at, spelled), "the milliseconds stand after their key");
    }
    return 0;
}
