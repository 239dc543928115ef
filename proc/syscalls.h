#pragma once
// System call numbers as /proc/PID/task/TID/syscall gives them, and their names.

enum class SyscallArch { x86_64, aarch64 };

// The architecture this program was built for (its tables name the calls of its own tasks).
SyscallArch native_syscall_arch();

// The name of call `nr` on `arch`, or null when the table has none (unknown or unused).
const char* syscall_name(SyscallArch arch, long nr);

// Whether the call's first argument is the file descriptor it works on (read, fsync, ...).
bool syscall_takes_fd(const char* name);
