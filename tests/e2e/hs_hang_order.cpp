// hs_hang_order LATE EARLY PROGRAM ARGS... : holds LATE + EARLY processes in state D such
// that the EARLY ones, forked last and so with the highest pids, have been blocked longest:
// the LATE ones are forked first but wait until every EARLY one is in state D. Then runs
// PROGRAM, and when it ends lets every process go. Meant to be the first process of a pid
// namespace of its own, where pids rise in fork order.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/dstate.h"
#include "support/wait_until.h"

namespace {

// A child that waits for a byte on `go` (none when -1), then stays in state D until `release`
// reaches end of file: a vfork child keeps its parent there until it exits.
pid_t stuck(const char* name, int go, int release) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NAME, name);
    char byte;
    if (go >= 0 && read(go, &byte, 1) != 1) _exit(1);
    if (vfork() == 0) {
        while (read(release, &byte, 1) > 0) {
        }
        _exit(0);
    }
    _exit(0);
}

bool all_in_d(const std::vector<pid_t>& pids) {
    for (pid_t p : pids)
        if (hs_test::process_state(p) != 'D') return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: hs_hang_order LATE EARLY PROGRAM ARGS...\n");
        return 2;
    }
    const int late = std::stoi(argv[1]), early = std::stoi(argv[2]);
    int go[2], release[2];
    if (pipe(go) != 0 || pipe(release) != 0) return 1;
    std::vector<pid_t> late_pids, early_pids;
    char name[32]; // the kernel keeps 15 bytes of it
    for (int i = 0; i < late; ++i) {
        std::snprintf(name, sizeof name, "hs-late%03d", i % 1000);
        late_pids.push_back(stuck(name, go[0], release[0]));
    }
    for (int i = 0; i < early; ++i) {
        std::snprintf(name, sizeof name, "hs-early%03d", i % 1000);
        early_pids.push_back(stuck(name, -1, release[0]));
    }
    close(release[0]);
    bool ready = hs_test::wait_until([&] { return all_in_d(early_pids); }, 20);
    for (int i = 0; i < late; ++i)
        ready = ready && write(go[1], "g", 1) == 1;
    ready = ready && hs_test::wait_until([&] { return all_in_d(late_pids); }, 20);
    if (!ready) {
        std::fprintf(stderr, "hs_hang_order: the processes did not all reach state D\n");
        return 1;
    }
    int status = 1;
    const pid_t program = fork();
    if (program == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    waitpid(program, &status, 0);
    close(release[1]);
    for (size_t i = 0; i < late_pids.size() + early_pids.size(); ++i)
        wait(nullptr);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
