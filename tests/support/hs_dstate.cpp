// hs_dstate NAME... : holds one process in state D per name until standard input closes or
// SIGTERM/SIGINT arrives, then lets them go and reaps them. Prints their pids, one per
// line, once all of them are in state D.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "support/dstate.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
    g_stop = 1;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hs_dstate NAME...\n");
        return 2;
    }
    // No SA_RESTART: a signal must end the blocking read below.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    hs_test::DstateGroup group;
    std::string error;
    if (!group.start(std::vector<std::string>(argv + 1, argv + argc), &error)) {
        std::fprintf(stderr, "hs_dstate: %s\n", error.c_str());
        return 1;
    }
    for (pid_t pid : group.pids())
        std::printf("%d\n", static_cast<int>(pid));
    std::fflush(stdout);
    char buf[256];
    while (!g_stop && read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    group.stop();
    return 0;
}
