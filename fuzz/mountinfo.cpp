// One mountinfo line, as any bytes: parse_mountinfo_line never reads outside it, and a line it
// takes has its id first, a "-" field before the file system's type, and a device number the
// kernel can give.
#include <cstdint>
#include <cstring>

#include "fuzz/check.h"
#include "fuzz/exact_copy.h"
#include "proc/waits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto copy = fuzz_copy(data, size, false);
    MountEntry mount;
    if (!parse_mountinfo_line(copy.get(), size, &mount)) return 0;
    fuzz_check(mount.id >= 0, "the id is a number of digits");
    fuzz_check(size > 0 && copy[0] >= '0' && copy[0] <= '9', "the line begins with the id");
    fuzz_check(memmem(copy.get(), size, " - ", 3) != nullptr, "the line has its - field");
    fuzz_check((mount.dev >> 20) < (1u << 12), "the major fits 12 bits");
    fuzz_check(mount.path.size() <= size && mount.source.size() <= size,
               "an unescaped field is no longer than the line");
    return 0;
}
