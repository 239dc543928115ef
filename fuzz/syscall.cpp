// One syscall line, as any bytes: parse_syscall reads no further than its terminator, and what
// it takes is a call number (or -1, no call) with its arguments, whose name and file lookups
// stay inside their tables.
#include <cstdint>
#include <initializer_list>

#include "fuzz/check.h"
#include "fuzz/exact_copy.h"
#include "proc/syscalls.h"
#include "proc/waits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto copy = fuzz_copy(data, size, true);
    SyscallState state;
    if (!parse_syscall(copy.get(), &state)) {
        fuzz_check(!state.known, "a line not taken is not known");
        return 0;
    }
    fuzz_check(state.known, "a line taken is known");
    fuzz_check(state.nr >= -1, "the number is a call or -1");
    fuzz_check(state.nargs >= 0 && state.nargs <= 6, "at most six arguments");
    fuzz_check(state.nr == -1 || state.nargs >= 1, "a call has its first argument");
    for (const SyscallArch arch :
         {SyscallArch::x86_64, SyscallArch::aarch64, SyscallArch::i386, SyscallArch::other}) {
        const char* name = syscall_name(arch, state.nr);
        CallFile file;
        if (name && syscall_file(name, state.args, state.nargs, &file))
            fuzz_check(file.fd >= 0, "a call's file is a descriptor");
    }
    return 0;
}
