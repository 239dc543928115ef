#include "support/dstate.h"
#include "support/text_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hs_test {
namespace {

constexpr int kWaitMs = 5000;

// The stack of the clone child; each holder is a fork, so each has its own copy.
alignas(16) char g_child_stack[64 * 1024];

void sleep_ms(int ms) {
    timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

// Runs in the clone child, which shares the frozen holder's memory: raw system calls only,
// no sanitizer bookkeeping on this foreign stack.
__attribute__((no_sanitize("address", "undefined"))) int hold_child(void* arg) {
    int fd = *static_cast<int*>(arg);
    syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    char c;
    for (;;) {
        long n = syscall(SYS_read, fd, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    return 0;
}

// The forked holder: names itself, then stays in state D inside clone until the child exits.
[[noreturn]] void run_holder(const std::string& name, int read_fd, int write_fd, pid_t parent,
                             int cpu) {
    close(write_fd);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(1);
    }
    prctl(PR_SET_NAME, name.c_str());
    static int fd;
    fd = read_fd;
    pid_t child = clone(hold_child, g_child_stack + sizeof g_child_stack,
                        CLONE_VM | CLONE_VFORK | SIGCHLD, &fd);
    if (child < 0) _exit(1);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    _exit(0);
}

bool wait_for_dstate(pid_t pid, const std::string& name) {
    std::string want = name.substr(0, 15), comm;
    for (int waited = 0; waited < kWaitMs; ++waited) {
        if (process_state(pid, &comm) == 'D' && comm == want) return true;
        sleep_ms(1);
    }
    return false;
}

} // namespace

char process_state(pid_t pid, std::string* comm) {
    // The whole file: a name may hold line feeds and ")".
    const std::string line = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
        return 0;
    if (comm) *comm = line.substr(open + 1, close - open - 1);
    return line[close + 2];
}

bool DstateGroup::start(const std::vector<std::string>& names, std::string* error, int cpu) {
    if (release_fd_ >= 0 || !pids_.empty()) {
        *error = "group already started";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    release_fd_ = fds[1];
    pid_t self = getpid();
    for (const std::string& name : names) {
        pid_t pid = fork();
        if (pid < 0) {
            *error = std::string("fork: ") + std::strerror(errno);
            close(fds[0]);
            stop();
            return false;
        }
        if (pid == 0) run_holder(name, fds[0], fds[1], self, cpu);
        pids_.push_back(pid);
    }
    close(fds[0]);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!wait_for_dstate(pids_[i], names[i])) {
            *error =
                "process " + std::to_string(pids_[i]) + " (" + names[i] + ") did not reach state D";
            stop();
            return false;
        }
    }
    return true;
}

void DstateGroup::stop() {
    if (release_fd_ >= 0) close(release_fd_);
    release_fd_ = -1;
    for (pid_t pid : pids_) {
        int waited = 0;
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            if (++waited > kWaitMs) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                break;
            }
            sleep_ms(1);
        }
    }
    pids_.clear();
}

} // namespace hs_test
