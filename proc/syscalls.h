#pragma once
// System call numbers as /proc/PID/task/TID/syscall gives them, and their names.

// The tables: x86_64, its 32-bit calls (i386), aarch64; `other` has none (numbers only).
enum class SyscallArch { x86_64, aarch64, i386, other };

// The architecture this program was built for (its tables name the calls of its own tasks).
SyscallArch native_syscall_arch();
// The calls of 32-bit tasks on a kernel of `native`.
SyscallArch compat_syscall_arch(SyscallArch native);

// The name of call `nr` on `arch`, or null when the table has none (unknown or unused).
const char* syscall_name(SyscallArch arch, long nr);

// The file a call names by a descriptor.
struct CallFile {
    int fd = -1;
    bool dir = false; // the directory of an *at call's path, not the file itself
};

// Whether call `name`, with its first `nargs` arguments `args`, names a file by a descriptor
// (read, fsync, the input of sendfile, a real directory descriptor of an *at call), and which.
bool syscall_file(const char* name, const unsigned long long* args, int nargs, CallFile* file);
