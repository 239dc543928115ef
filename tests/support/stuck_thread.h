#pragma once
// A process whose stuck task is not its main thread: a worker thread makes a
// clone(CLONE_VM | CLONE_VFORK) child, and the kernel keeps that thread in state D until the
// child exits, while the main thread sleeps normally.
#include <sys/types.h>

#include <string>

namespace hs_test {

struct StuckThreadSpec {
    std::string process = "whymain"; // the main thread's name (that of the process)
    std::string worker = "whyworker";
    int go_fd = -1;   // when set, the worker first sleeps (state S) until a byte arrives on it
    double delay = 0; // seconds the worker sleeps before it blocks
};

// Forks the process; its worker stays in D until `release_write` is closed (the child closes
// it; `release_read` is its end). It dies with the caller. The pid, or -1.
pid_t start_stuck_thread(const StuckThreadSpec& spec, int release_read, int release_write);

// Waits (bounded) for the released process to end; kills it if it does not. True when it
// ended by itself.
bool reap_stuck_thread(pid_t pid);

} // namespace hs_test
