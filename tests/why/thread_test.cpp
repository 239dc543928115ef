// A task in state D that is not its process's main thread: a worker thread makes a
// clone(CLONE_VM | CLONE_VFORK) child, and the kernel keeps that thread in D until the child
// exits, while the main thread sleeps normally.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <map>
#include <sstream>

#include "support/ps.h"
#include "support/stuck_thread.h"
#include "why_run.h"

using namespace why_test;

namespace {

// tid and state of each task of `pid`, by ps.
std::map<int, std::string> ps_states(pid_t pid) {
    std::map<int, std::string> states;
    std::istringstream in(hs_test::ps_output("-L -o tid=,stat= -p " + std::to_string(pid)));
    int tid;
    std::string stat;
    while (in >> tid >> stat)
        states[tid] = stat;
    return states;
}

TEST(Thread, AWorkerThreadInStateDIsFoundUnderItsProcess) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = hs_test::start_stuck_thread({}, fds[0], fds[1]);
    ASSERT_GT(pid, 0);
    close(fds[0]);
    int worker_tid = -1;
    hs_test::wait_until(
        [&] {
            for (const auto& [tid, stat] : ps_states(pid))
                if (tid != pid && stat.rfind('D', 0) == 0) worker_tid = tid;
            return worker_tid > 0;
        },
        10, 5);
    const std::map<int, std::string> states = ps_states(pid);

    WhyRun run;
    if (worker_tid > 0) run = run_why({"--json"});
    close(fds[1]); // lets the vfork child, then the thread, then the process go
    const bool ended = hs_test::reap_stuck_thread(pid);
    ASSERT_GT(worker_tid, 0) << "no thread reached state D";
    EXPECT_TRUE(ended) << "the process did not end once released";
    ASSERT_EQ(states.count(pid), 1u);
    EXPECT_EQ(states.at(pid).rfind('S', 0), 0u) << states.at(pid);

    ASSERT_EQ(run.status, 1) << run.err;
    const auto scan = nlohmann::json::parse(run.out);
    const auto t = task_of(scan, worker_tid);
    ASSERT_FALSE(t.is_null()) << run.out;
    EXPECT_EQ(t["pid"], pid);
    EXPECT_EQ(t["comm"], "whyworker");
    EXPECT_EQ(t["process"], "whymain");
    EXPECT_EQ(t["syscall"], "clone");
    EXPECT_EQ(t["blocked_source"], "scheduler");
    EXPECT_TRUE(t["fd"].is_null());
    EXPECT_TRUE(t["mount"].is_null());
    // Neither the sleeping main thread nor the vfork child is listed.
    for (const auto& task : scan["tasks"])
        if (task["pid"] == pid) {
            EXPECT_EQ(task["tid"], worker_tid);
        }
}

// A watch sees the worker thread go from a normal sleep into state D: the same task, asleep
// through several scans first, then stuck.
TEST(Thread, AWatchSeesASleepingThreadBecomeStuck) {
    int release[2], go[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    hs_test::StuckThreadSpec spec;
    spec.go_fd = go[0];
    const pid_t pid = hs_test::start_stuck_thread(spec, release[0], release[1]);
    ASSERT_GT(pid, 0);
    close(release[0]);
    close(go[0]);
    hs_test::TempDir dir;
    hs_test::Proc watch({why_path(), "--watch", "0.05", "--json"}, {}, dir.path());
    // Complete lines only: the watch may be writing one.
    auto scans = [&] {
        const std::string out = watch.out();
        return hs_test::split_lines(out.substr(0, out.rfind('\n') + 1));
    };
    // No longer than the watch runs.
    auto wait_for = [&](auto done) {
        hs_test::wait_until([&] { return done() || !watch.running(); }, 20);
        return done();
    };
    auto worker_tid = [&] {
        int tid = -1;
        for (const auto& [t, stat] : ps_states(pid))
            if (t != pid) tid = t;
        return tid;
    };
    // The worker exists and sleeps, and three scans pass over it.
    EXPECT_TRUE(wait_for([&] { return worker_tid() > 0; }));
    const size_t before = scans().size();
    EXPECT_TRUE(wait_for([&] { return scans().size() >= before + 3; }));
    const int tid = worker_tid();
    const bool asleep = ps_states(pid)[tid].rfind('S', 0) == 0;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    bool seen = false;
    const bool found = wait_for([&] {
        for (const std::string& line : scans()) {
            const auto t = task_of(nlohmann::json::parse(line), tid);
            if (!t.is_null() && t["pid"] == pid && t["comm"] == "whyworker") seen = true;
        }
        return seen;
    });
    close(release[1]);
    close(go[1]);
    watch.send_signal(SIGTERM);
    EXPECT_TRUE(watch.wait_exit(20));
    EXPECT_EQ(watch.exit_status(), 0);
    const bool ended = hs_test::reap_stuck_thread(pid);
    EXPECT_TRUE(ended) << "the process did not end once released";
    EXPECT_TRUE(asleep) << "the worker was not asleep before it was let go";
    EXPECT_TRUE(found) << "the watch did not see the worker in state D:\n" << watch.out();
}

#if defined(__x86_64__)
// A real 32-bit program in state D on this 64-bit kernel: its call is named from the 32-bit
// table (vfork, 190), and no file or mount is taken from the 64-bit table's fsetxattr.
TEST(Thread, A32BitTaskIsNamedFromItsOwnTable) {
    hs_test::TempDir dir;
    hs_test::Proc program({vfork32_path()}, {}, dir.path());
    ASSERT_TRUE(program.started());
    const pid_t pid = program.pid();
    ASSERT_TRUE(hs_test::wait_until([&] { return ps_states(pid)[pid].rfind('D', 0) == 0; }, 10))
        << "not in state D: " << ps_states(pid)[pid];
    const WhyRun run = run_why({"--json"});
    ASSERT_EQ(run.status, 1) << run.err;
    const auto t = task_of(nlohmann::json::parse(run.out), pid);
    ASSERT_FALSE(t.is_null()) << run.out;
    EXPECT_EQ(t["comm"], "hs-why-32bit");
    EXPECT_EQ(t["syscall"], "vfork");
    EXPECT_EQ(t["syscall_nr"], 190);
    EXPECT_TRUE(t["fd"].is_null()) << t;
    EXPECT_TRUE(t["file"].is_null()) << t;
    EXPECT_TRUE(t["mount"].is_null()) << t;
    // The table says the same.
    const WhyRun text = run_why({});
    bool row = false;
    for (const std::string& line : hs_test::split_lines(text.out)) {
        std::istringstream f(line);
        int p = 0;
        if (!(f >> p) || p != pid) continue;
        row = true;
        EXPECT_NE(line.find(" vfork "), std::string::npos) << line;
        EXPECT_EQ(line.find("fsetxattr"), std::string::npos) << line;
    }
    EXPECT_TRUE(row) << text.out;
}
#endif

} // namespace
