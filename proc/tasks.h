#pragma once
// The scan: every task (thread) of every process under a /proc tree, and for each one in
// state D what it waits on. It reads only /proc files that a stuck task or file system
// cannot hold up (never cmdline, environ, maps, smaps or mem) and never touches a path
// outside the tree.
#include <string>
#include <vector>

#include "proc/blocked.h"
#include "proc/stat_files.h"
#include "proc/syscalls.h"
#include "proc/waits.h"

// One task in state D.
struct WhyTask {
    int pid = 0, tid = 0;
    char comm[64] = "";    // the task's own name
    char process[64] = ""; // its process's name (that of the main thread)
    char wchan[64] = "?";  // the kernel wait channel; "?" when unreadable or empty
    unsigned long long start_ticks = 0;
    bool kernel_thread = false;  // kernel threads make no system calls
    double blocked_seconds = -1; // -1: not known
    BlockedSource blocked_source = BlockedSource::none;
    SyscallState syscall;
    const char* syscall_name = nullptr; // null: not in a call, or a number without a name
    int fd = -1;                        // the call's file descriptor, -1 when none
    std::string file;                   // what that descriptor refers to; empty when none
    int mount = -1;                     // index into WhyScan::mounts, -1 when unknown
    bool stack_read = false;            // with --stack: the stack file could be read
    int stack_errno = 0;                // otherwise why not
    std::string stack;                  // frames, one per line
};

struct WhyScan {
    std::vector<WhyTask> tasks;   // in the order of the listings
    std::vector<WhyMount> mounts; // the mounts of the tasks' files, each once
    double wall_time = 0;         // when the scan started, seconds since 1970 (UTC)
    double monotonic = 0;         // the same moment on the monotonic clock
    double duration = 0;          // seconds the scan took
};

struct ScanSettings {
    bool stack = false;
    BlockedWatch* watch = nullptr;   // in watch mode: what earlier scans saw
    StatFiles* stat_files = nullptr; // in watch mode: the stat files kept open
    SyscallArch arch = native_syscall_arch();
};

// Scans the tree open at proc_fd into `scan`. False (errno set) when its listing cannot be
// read; a task that vanishes or cannot be read during the scan is passed over.
bool scan_tasks(int proc_fd, const ScanSettings& settings, WhyScan* scan);

// The tasks in state D of process `pid` alone, appended to scan->tasks (their mounts to
// scan->mounts, each once) as scan_tasks finds them; nothing when the process is gone.
void scan_process_tasks(int proc_fd, const ScanSettings& settings, int pid, WhyScan* scan);
