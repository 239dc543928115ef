#include "support/stuck_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "support/wait_until.h"

namespace hs_test {
namespace {

// Set in the forked process only, before its worker starts.
int g_release_fd = -1;
const StuckThreadSpec* g_spec = nullptr;
alignas(16) char g_child_stack[64 * 1024];

// The vfork child shares the worker's memory: raw system calls only.
__attribute__((no_sanitize("address", "undefined"))) int hold(void*) {
    char c;
    for (;;) {
        const long n = syscall(SYS_read, g_release_fd, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    return 0;
}

void* worker(void*) {
    prctl(PR_SET_NAME, g_spec->worker.c_str());
    char c;
    if (g_spec->go_fd >= 0 && read(g_spec->go_fd, &c, 1) != 1) return nullptr;
    if (g_spec->delay > 0) {
        const double whole = static_cast<double>(static_cast<long>(g_spec->delay));
        timespec ts{static_cast<time_t>(whole), static_cast<long>((g_spec->delay - whole) * 1e9)};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    const pid_t child = clone(hold, g_child_stack + sizeof g_child_stack,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
    if (child > 0) waitpid(child, nullptr, 0);
    return nullptr;
}

} // namespace

pid_t start_stuck_thread(const StuckThreadSpec& spec, int release_read, int release_write) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(release_write);
    g_release_fd = release_read;
    g_spec = &spec; // the fork's own copy of the caller's memory
    prctl(PR_SET_NAME, spec.process.c_str());
    pthread_t thread;
    if (pthread_create(&thread, nullptr, worker, nullptr) != 0) _exit(1);
    pthread_join(thread, nullptr);
    _exit(0);
}

bool reap_stuck_thread(pid_t pid) {
    pid_t reaped = 0;
    wait_until([&] { return (reaped = waitpid(pid, nullptr, WNOHANG)) != 0; }, 10, 5);
    if (reaped == pid) return true;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

} // namespace hs_test
