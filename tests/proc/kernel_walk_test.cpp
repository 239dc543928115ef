// The walk in the kernel against the /proc walk, on stuck tasks of the test's own: processes
// and a thread in state D, a hung FUSE mount's reader (D) and a stat waiting for its server
// (S); and in a pid namespace of its own, where the numbers are that namespace's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "proc/kernel_walk.h"
#include "proc/tasks.h"
#include "support/dead_mount.h"
#include "support/dstate.h"
#include "support/ps.h"
#include "support/stuck_thread.h"
#include "support/wait_until.h"

using hs_test::wait_until;

namespace {

// What a scan tells of one task, in a form that compares.
using Seen =
    std::tuple<int, int, char, std::string, std::string, int, std::string, std::string, int>;

std::map<int, Seen> seen_of(const TaskScan& scan, const std::set<int>& pids) {
    std::map<int, Seen> out;
    for (const StuckTask& t : scan.tasks) {
        if (!pids.count(t.pid)) continue;
        const std::string mount = t.mount >= 0 ? scan.mounts[t.mount].path : "";
        out[t.tid] = Seen{t.pid,
                          t.tid,
                          t.state,
                          t.wchan,
                          t.syscall_name ? t.syscall_name : "",
                          t.fd,
                          t.file,
                          mount,
                          static_cast<int>(t.mount_from)};
    }
    return out;
}

std::map<int, Seen> scan_with(KernelWalk* walk, const std::set<int>& pids) {
    const int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ScanSettings settings;
    open_scan_folders(proc_fd, &settings);
    settings.kernel_walk = walk;
    TaskScan scan;
    EXPECT_TRUE(scan_tasks(proc_fd, settings, &scan));
    if (settings.fuse_fd >= 0) close(settings.fuse_fd);
    if (settings.self_fd >= 0) close(settings.self_fd);
    close(proc_fd);
    return seen_of(scan, pids);
}

// The walk, or why this machine has none; a build with it, as root on a kernel with BTF, must
// load it.
std::unique_ptr<KernelWalk> loaded_walk(std::string* skip,
                                        KernelWalk::Kind kind = KernelWalk::Kind::fastest) {
    std::string error;
    std::unique_ptr<KernelWalk> walk = KernelWalk::load(&error, kind);
    if (walk) return walk;
    if (!kernel_walk_built() || geteuid() != 0 || access("/sys/kernel/btf/vmlinux", R_OK) != 0)
        *skip = "no walk in the kernel here: " + error;
    else
        ADD_FAILURE() << "root on a kernel with BTF, and the walk did not load: " << error;
    return nullptr;
}

// The tids ps shows in state `letter` (the first letter of its stat).
std::set<int> ps_tids_in(char letter) {
    std::set<int> tids;
    std::istringstream lines(hs_test::ps_output("-eLo tid=,stat="));
    int tid;
    std::string stat;
    while (lines >> tid >> stat)
        if (stat[0] == letter) tids.insert(tid);
    return tids;
}

// A child that waits for the server in state S: a stat of the mount's root.
pid_t start_stat_waiter(const std::string& point) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "hs-walk-stat");
        struct stat st;
        stat(point.c_str(), &st);
        _exit(0);
    }
    return pid;
}

// Both programs: the fastest this kernel takes, and the task iterator every kernel with the
// walk has.
TEST(KernelWalk, FindsWhatTheProcWalkFinds) {
    std::string skip;
    std::unique_ptr<KernelWalk> walks[] = {loaded_walk(&skip),
                                           loaded_walk(&skip, KernelWalk::Kind::iterator)};
    if (!walks[0] || !walks[1]) GTEST_SKIP() << skip;
    EXPECT_TRUE(walks[1]->iterator());
    std::printf("the fastest walk here: %s\n",
                walks[0]->iterator() ? "the task iterator" : "the open-coded walk");

    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs-walk-d1", "hs-walk-d2", "hs-walk-d3"}, &error)) << error;
    std::set<int> pids(group.pids().begin(), group.pids().end());
    int release[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    hs_test::StuckThreadSpec spec;
    spec.process = "hs-walk-main";
    spec.worker = "hs-walk-worker";
    const pid_t threaded = hs_test::start_stuck_thread(spec, release[0], release[1]);
    close(release[0]);
    ASSERT_GT(threaded, 0);
    pids.insert(threaded);

    // The hung mount where this machine can hold one: it brings the waiters in state S.
    std::unique_ptr<hs_test::TempDir> dir;
    std::unique_ptr<hs_test::DeadMount> dead;
    pid_t stat_waiter = -1;
    const std::string no_mount = hs_test::dead_mount_unavailable();
    if (no_mount.empty()) {
        dir = std::make_unique<hs_test::TempDir>();
        dead = std::make_unique<hs_test::DeadMount>(dir->path());
        ASSERT_TRUE(dead->mounted());
        const pid_t reader = dead->start_reader();
        ASSERT_GT(reader, 0);
        stat_waiter = start_stat_waiter(dead->point());
        ASSERT_GT(stat_waiter, 0);
        pids.insert(reader);
        pids.insert(stat_waiter);
    } else {
        std::printf("without the hung mount: %s\n", no_mount.c_str());
    }

    // Every task of ours is listed by the /proc walk once it is stuck (a FUSE waiter once it
    // has waited a second), the worker thread as well as the processes.
    std::map<int, Seen> by_proc;
    const size_t expected = group.pids().size() + 1 + (dead ? 2 : 0);
    ASSERT_TRUE(wait_until(
        [&] {
            by_proc = scan_with(nullptr, pids);
            return by_proc.size() == expected;
        },
        20, 100))
        << by_proc.size() << " of " << expected << " listed";
    EXPECT_EQ(by_proc.count(threaded), 0u) << "the main thread sleeps";
    if (dead) {
        EXPECT_EQ(std::get<2>(by_proc.at(stat_waiter)), 'S');
    }

    for (const auto& walk : walks) {
        SCOPED_TRACE(walk->iterator() ? "the task iterator" : "the open-coded walk");
        // The same tasks with the same waits, from the walk in the kernel.
        EXPECT_EQ(scan_with(walk.get(), pids), by_proc);

        // The walk itself: the tasks in D as ps shows them, and those in S only when asked for
        // FUSE waiters; never an idle kernel thread (I), which is in D to the scheduler.
        const std::set<int> idle_before = ps_tids_in('I');
        for (bool fuse : {false, true, true}) { // twice: the second from what the first kept
            SCOPED_TRACE(fuse ? "with FUSE waiters" : "state D alone");
            const std::vector<WalkedTask>* walked = walk->walk(fuse);
            ASSERT_NE(walked, nullptr);
            EXPECT_GT(walk->tasks_seen(), walked->size());
            std::set<int> ours, all;
            for (const WalkedTask& w : *walked) {
                all.insert(w.tid);
                if (pids.count(w.tgid)) ours.insert(w.tid);
            }
            std::set<int> expected_tids;
            for (const auto& [tid, seen] : by_proc)
                if (std::get<2>(seen) == 'D' || fuse) expected_tids.insert(tid);
            EXPECT_EQ(ours, expected_tids);
            const std::set<int> idle_after = ps_tids_in('I');
            for (int tid : all)
                EXPECT_FALSE(idle_before.count(tid) && idle_after.count(tid)) << tid << " is idle";
        }
    }

    // The mount's end lets its waiters go (they hold the thread's release open too).
    if (dead) {
        EXPECT_TRUE(dead->end());
    }
    if (stat_waiter > 0) {
        EXPECT_TRUE(
            wait_until([&] { return waitpid(stat_waiter, nullptr, WNOHANG) == stat_waiter; }, 10));
    }
    close(release[1]);
    EXPECT_TRUE(hs_test::reap_stuck_thread(threaded));
}

// In a pid namespace of its own with its own /proc, a task's numbers are those of that /proc.
TEST(KernelWalk, NumbersTasksAsThePidNamespaceOfTheReader) {
    std::string skip;
    if (!loaded_walk(&skip)) GTEST_SKIP() << skip;
    const pid_t child = fork();
    if (child == 0) {
        // exit codes: 0 the same tasks, 1 not, 2 could not set up
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(2);
        const pid_t inner = fork();
        if (inner == 0) {
            if (mount("proc", "/proc", "proc", 0, nullptr) != 0) _exit(2);
            std::string error;
            hs_test::DstateGroup group;
            if (!group.start({"hs-walk-ns"}, &error)) _exit(2);
            const std::set<int> pids(group.pids().begin(), group.pids().end());
            std::map<int, Seen> by_proc = scan_with(nullptr, pids);
            bool same = by_proc.size() == 1 && group.pids()[0] < 100;
            for (KernelWalk::Kind kind : {KernelWalk::Kind::fastest, KernelWalk::Kind::iterator}) {
                std::unique_ptr<KernelWalk> walk = KernelWalk::load(&error, kind);
                if (!walk) _exit(2);
                const std::vector<WalkedTask>* walked = walk->walk(false);
                bool found = false;
                for (const WalkedTask& w : walked ? *walked : std::vector<WalkedTask>{})
                    found = found || (w.tid == group.pids()[0] && w.tgid == group.pids()[0]);
                same = same && found && scan_with(walk.get(), pids) == by_proc;
            }
            group.stop();
            _exit(same ? 0 : 1);
        }
        int status = 0;
        waitpid(inner, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "no pid namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
