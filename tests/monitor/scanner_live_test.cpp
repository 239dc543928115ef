// The scanner on the live kernel, with real processes in state D: names compared as ps shows
// them, wait channels as the kernel's wchan file has them. Other processes may be stuck on
// this machine (a hung mount) and come and go: only the test's own are compared.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/details.h"
#include "monitor/report.h"
#include "monitor/scanner.h"
#include "support/cpu_clocks.h"
#include "support/dstate.h"
#include "support/in_child.h"
#include "support/ps.h"
#include "support/wait_until.h"

namespace {

struct Entry {
    std::string comm;
    std::string wchan;
};

// What one scan lists, by pid, names as the report shows them.
std::map<pid_t, Entry> scan_entries() {
    dst_t records[kDstMax];
    char status[128], summary[256];
    const int count = scan_dstate(records, status, summary);
    std::map<pid_t, Entry> out;
    for (int i = 0; i < count; ++i)
        out[records[i].pid] = {qk_printable(records[i].comm), qk_printable(records[i].wchan)};
    return out;
}

// What ps shows of `pid`: its state and command name; empty strings when it lists none.
std::pair<std::string, std::string> ps_stat_comm(pid_t pid) {
    std::istringstream in(hs_test::ps_output("-o stat=,comm= -p " + std::to_string(pid)));
    std::string stat, comm;
    in >> stat;
    std::getline(in >> std::ws, comm);
    return {stat, comm};
}

// A process of the test's own that sleeps (state S) until its parent ends it.
class Sleeper {
  public:
    Sleeper() {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            prctl(PR_SET_NAME, "hs-s-sleeper");
            for (;;)
                pause();
        }
    }
    ~Sleeper() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
};

TEST(ScanDstateLive, ListsTheProcessesInStateDAsPsAndTheKernelShowThem) {
    // A line feed in a name must not hide a process, nor an escape sequence reach anyone.
    const std::vector<std::string> names = {"hs-d-alpha", "hs-d-beta", "hs-d\nline",
                                            "\x1b[2J\x1b[31mred"};
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start(names, &error)) << error;
    Sleeper sleeper;
    ASSERT_GT(sleeper.pid(), 0);
    ASSERT_TRUE(
        hs_test::wait_until([&] { return hs_test::process_state(sleeper.pid()) == 'S'; }, 10));

    const std::map<pid_t, Entry> scan = scan_entries();
    for (size_t i = 0; i < names.size(); ++i) {
        const pid_t pid = group.pids()[i];
        SCOPED_TRACE(pid);
        const auto [stat, comm] = ps_stat_comm(pid);
        ASSERT_EQ(stat.substr(0, 1), "D");
        const auto it = scan.find(pid);
        ASSERT_NE(it, scan.end());
        EXPECT_EQ(it->second.comm, comm);
        EXPECT_EQ(it->second.comm, qk_printable(names[i].c_str()));
        const std::string wchan = hs_test::proc_wchan(pid);
        EXPECT_NE(wchan, "");
        EXPECT_EQ(it->second.wchan, qk_printable(wchan));
    }
    // Nor is a process listed that sleeps as most do.
    EXPECT_EQ(scan.count(sleeper.pid()), 0u);
    EXPECT_EQ(scan.count(getpid()), 0u);
}

// The seconds ps reports since the process started, -1 when it cannot tell. Within a clock
// tick of its start ps wraps below zero (4123168608 s, say): more than the machine's uptime.
long ps_etimes(pid_t pid) {
    std::istringstream in(hs_test::ps_output("-o etimes= -p " + std::to_string(pid)));
    long seconds = -1;
    if (!(in >> seconds)) return -1;
    double uptime = 0;
    std::istringstream(hs_test::read_file("/proc/uptime")) >> uptime;
    return seconds > uptime + 1 ? -1 : seconds;
}

// The age follows the kernel's clock ticks as ps does: it lies between what ps says just
// before and just after the scan (ps cuts to whole seconds). A wrong tick rate would put it
// off by a share of the whole uptime.
TEST(ScanDstateLive, AgeAgreesWithPsElapsedTime) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs-d-age"}, &error)) << error;
    const pid_t pid = group.pids()[0];

    long before = -1;
    ASSERT_TRUE(hs_test::wait_until([&] { return (before = ps_etimes(pid)) >= 0; }, 5))
        << "ps never told the age of " << pid;
    dst_t records[kDstMax];
    char status[128], summary[256];
    const int count = scan_dstate(records, status, summary);
    const long after = ps_etimes(pid);
    ASSERT_GE(before, 0);
    ASSERT_GE(after, before);
    const dst_t* rec = std::find_if(records, records + std::max(count, 0),
                                    [&](const dst_t& r) { return r.pid == pid; });
    ASSERT_NE(rec, records + std::max(count, 0)) << status;
    EXPECT_GT(rec->age, static_cast<double>(before) - 1.02);
    EXPECT_LT(rec->age, static_cast<double>(after) + 1.02);
}

// The window's blocked time of a process that blocked on another CPU than the scan starts on:
// the scheduler's clocks of two CPUs may lie far apart (see tests/proc/blocked_test.cpp).
TEST(ScanDstateLive, BlockedTimeIsRightWhicheverCpuTheScanStartsOn) {
    const std::vector<int> cpus = hs_test::allowed_cpus();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two CPUs to run on";
    const auto blocked = [](const std::vector<pid_t>& pids) {
        dst_t records[kDstMax];
        char status[128], summary[256];
        const int count = scan_dstate(records, status, summary);
        std::vector<double> figures(pids.size(), -1);
        for (int i = 0; i < count; ++i)
            for (size_t p = 0; p < pids.size(); ++p)
                if (records[i].pid == pids[p]) figures[p] = records[i].blocked;
        return figures;
    };
    EXPECT_EQ(hs_test::blocked_across_cpus_faults(hs_test::furthest_cpus(cpus), blocked), "");
}

// As another user, the kernel hides a process's wait channel (its wchan file says "0", its
// syscall file cannot be opened): the window shows "?", as hangscope-why does, and the details
// count it, so that the band can say that root sees it.
TEST(ScanDstateLive, AnotherUsersHiddenWaitChannelShowsAsQuestionMark) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to scan as another user";
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs-d-hidden"}, &error)) << error;
    const pid_t pid = group.pids()[0];
    const ChildRun run = run_in_child([pid] {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        dst_t records[kDstMax];
        char status[128], summary[256];
        int total = 0;
        TaskScan tasks;
        const int count = scan_dstate(records, status, summary, &total, &tasks);
        const DstDetails details = read_details(records, count, std::move(tasks));
        std::string said = "absent";
        for (int i = 0; i < count; ++i)
            if (records[i].pid == pid)
                said = std::string(records[i].wchan) + " " + std::to_string(details.hidden_waits);
        std::fputs(said.c_str(), stdout);
    });
    ASSERT_EQ(run.status, 0);
    const std::string& said = run.out;
    if (said == "absent") GTEST_SKIP() << "/proc hides the tasks of other users (hidepid)";
    std::istringstream in(said);
    std::string wchan;
    int hidden = 0;
    in >> wchan >> hidden;
    EXPECT_EQ(wchan, "?");
    EXPECT_GE(hidden, 1);
}

} // namespace
