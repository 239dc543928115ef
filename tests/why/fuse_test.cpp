// hangscope-why on a real hung file system (dead_mount.h): its reader in state D on a real
// file of a real mount, and the callers that wait for the server in state S.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <fstream>
#include <sstream>

#include "support/dead_mount_test.h"
#include "support/ps.h"
#include "promtool.h"
#include "why_run.h"

using hs_test::DeadMount;
using hs_test::DeadMountTest;
using hs_test::kReaderFd;
using hs_test::kSource;
using hs_test::kSubtype;
using hs_test::mount_minor;
using hs_test::ps_field;
using hs_test::wait_until;
using namespace why_test;

namespace {

TEST_F(DeadMountTest, FindsTheReaderItsCallFileAndMountAndItsBlockedTimeGrows) {
    hs_test::TempDir dir;
    DeadMount dead(dir.path(), kSource, kSubtype);
    ASSERT_TRUE(dead.mounted()) << "the FUSE daemon did not mount";
    EXPECT_EQ(dead.fstype(), std::string("fuse.") + kSubtype);
    const pid_t reader = dead.start_reader();
    ASSERT_GT(reader, 0);
    ASSERT_TRUE(wait_until([&] { return ps_field(reader, "stat").rfind('D', 0) == 0; }, 10))
        << "the reader did not reach state D: " << ps_field(reader, "stat");

    const WhyRun first = run_why({"--json", "--stack"});
    ASSERT_EQ(first.status, 1) << first.err;
    const auto scan = nlohmann::json::parse(first.out);
    const auto t = task_of(scan, reader);
    ASSERT_FALSE(t.is_null()) << first.out;
    EXPECT_EQ(t["pid"], reader);
    EXPECT_EQ(t["comm"], "hs-why-reader");
    EXPECT_EQ(t["process"], "hs-why-reader");
    EXPECT_EQ(t["wchan"], hs_test::proc_wchan(reader));
    EXPECT_EQ(t["syscall"], "read");
#if defined(__x86_64__)
    EXPECT_EQ(t["syscall_nr"], 0);
#elif defined(__aarch64__)
    EXPECT_EQ(t["syscall_nr"], 63);
#endif
    EXPECT_EQ(t["fd"], kReaderFd);
    EXPECT_EQ(t["file"], dead.point() + "/data");
    EXPECT_EQ(
        t["mount"],
        nlohmann::json({{"path", dead.point()}, {"fstype", dead.fstype()}, {"source", kSource}}));
    EXPECT_EQ(t["blocked_source"], "scheduler");
    ASSERT_TRUE(t["blocked_seconds"].is_number()) << t;
    ASSERT_TRUE(t["stack"].is_array()) << t;
    EXPECT_FALSE(t["stack"].empty());
    bool listed = false;
    for (const auto& m : scan["mounts"])
        if (m["path"] == dead.point()) {
            listed = true;
            EXPECT_EQ(m["fstype"], dead.fstype());
            EXPECT_EQ(m["source"], kSource);
            EXPECT_GE(m["tasks"], 1);
            EXPECT_GE(m["longest_blocked_seconds"], t["blocked_seconds"]);
        }
    EXPECT_TRUE(listed) << scan["mounts"];

    // Scanned again, the same task has been blocked longer.
    const double before = t["blocked_seconds"];
    double after = before;
    EXPECT_TRUE(wait_until(
        [&] {
            const WhyRun again = run_why({"--json"});
            const auto t2 = task_of(nlohmann::json::parse(again.out), reader);
            if (t2.is_null() || !t2["blocked_seconds"].is_number()) return false;
            after = t2["blocked_seconds"];
            return after > before;
        },
        10))
        << before << " then " << after;

    // The table names the same.
    const WhyRun text = run_why({});
    EXPECT_EQ(text.status, 1);
    bool row = false;
    for (const std::string& line : hs_test::split_lines(text.out)) {
        std::istringstream f(line);
        std::string pid, tid;
        f >> pid >> tid;
        if (pid != std::to_string(reader)) continue;
        row = true;
        EXPECT_EQ(tid, pid);
        EXPECT_NE(line.find(" hs-why-reader "), std::string::npos) << line;
        EXPECT_NE(line.find(" scheduler "), std::string::npos) << line;
        EXPECT_NE(line.find(" read "), std::string::npos) << line;
        EXPECT_NE(line.find(" " + dead.point() + "/data"), std::string::npos) << line;
    }
    EXPECT_TRUE(row) << text.out;
    EXPECT_NE(text.out.find("\n" + dead.point() + " "), std::string::npos) << text.out;

    EXPECT_TRUE(dead.end()) << "the reader or the daemon did not end";
    EXPECT_EQ(mount_minor(dead.point(), nullptr), -1);
}

// The requests waiting on each FUSE connection of the machine but `ours`: what other tests and
// programs have hung at this moment.
std::map<int, long> other_connections_waiting(int ours) {
    std::map<int, long> waiting;
    DIR* dir = opendir("/sys/fs/fuse/connections");
    if (!dir) return waiting;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || std::atoi(e->d_name) == ours) continue;
        std::ifstream in(std::string("/sys/fs/fuse/connections/") + e->d_name + "/waiting");
        long n = 0;
        if (in >> n && n > 0) waiting[std::atoi(e->d_name)] = n;
    }
    closedir(dir);
    return waiting;
}

// A child named `name` that waits on the mount through a descriptor of its root: the lookup of
// "hang-dirfd" from it (a directory descriptor; another name than any other waiter's, whose
// second lookup would wait for the first in state D), or the attributes of the root itself
// (AT_EMPTY_PATH, as glibc's fstat).
pid_t start_descriptor_waiter(const std::string& point, const char* name, bool empty_path) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, name);
        // O_PATH: the open itself asks the server nothing.
        const int dir = open(point.c_str(), O_PATH | O_DIRECTORY);
        if (dir < 0 || dup2(dir, kReaderFd) < 0) _exit(3);
        struct stat st;
        if (empty_path)
            fstatat(kReaderFd, "", &st, AT_EMPTY_PATH);
        else
            fstatat(kReaderFd, "hang-dirfd", &st, 0);
        _exit(0);
    }
    return pid;
}

// The tasks that wait for the server in state S: stat, ls and df of the mount, and two waits
// through descriptors; and a stat of a name behind another's lookup, in D. Each is listed once
// it has waited a second, with its state and wait channel as ps has them, and counted against
// the mount: by its descriptor, or, for a call on a path, by the one FUSE connection with
// requests waiting (when another program's mount is hung at the same time, on the line
// "mount not known").
TEST_F(DeadMountTest, WaitersInStateSAreFoundAndCountedAgainstTheMount) {
    if (!hs_test::promtool_lack().empty()) GTEST_SKIP() << hs_test::promtool_lack();
    hs_test::TempDir dir;
    DeadMount dead(dir.path(), kSource, kSubtype);
    ASSERT_TRUE(dead.mounted()) << "the FUSE daemon did not mount";
    struct Waiter {
        const char* what;
        std::unique_ptr<hs_test::Proc> proc; // a command, or
        pid_t child = -1;                    // a child of the test
        const char* mount_from;              // null: by the FUSE connection
        char state = 'S';
        pid_t pid() const { return proc ? proc->pid() : child; }
    };
    auto waiting = [](const Waiter& w) {
        return wait_until(
            [&] {
                return ps_field(w.pid(), "stat").rfind(w.state, 0) == 0 &&
                       ps_field(w.pid(), "wchan:64") != "-";
            },
            10);
    };
    std::vector<Waiter> waiters;
    waiters.push_back(Waiter{"fstatat(dirfd, hang-dirfd)", nullptr,
                             start_descriptor_waiter(dead.point(), "hs-why-dirfd", false),
                             "dirfd"});
    waiters.push_back(Waiter{"fstat", nullptr,
                             start_descriptor_waiter(dead.point(), "hs-why-fstat", true), "fd"});
    const struct {
        const char* what;
        std::vector<std::string> cmd;
        char state;
    } commands[] = {
        {"stat", {"stat", dead.point()}, 'S'},
        {"ls -l", {"ls", "-l", dead.point()}, 'S'},
        {"df", {"df", dead.point()}, 'S'},
        // Behind the lookup of the first: in state D, for the directory, and no request of its own.
        {"stat hang", {"stat", dead.point() + "/hang"}, 'D'},
    };
    for (const auto& c : commands) {
        ASSERT_TRUE(waiting(waiters.back())) << waiters.back().what;
        waiters.push_back(Waiter{c.what,
                                 std::make_unique<hs_test::Proc>(c.cmd, hs_test::Env{}, dir.path()),
                                 -1, nullptr, c.state});
    }
    ASSERT_TRUE(waiting(waiters.back())) << waiters.back().what;
    const int requests = static_cast<int>(waiters.size()) - 1;

    // Listed once each has waited a second; the connections seen the same before and after.
    nlohmann::json scan;
    std::map<int, long> others;
    const bool all_listed = wait_until(
        [&] {
            others = other_connections_waiting(dead.connection());
            const WhyRun run = run_why({"--json"});
            if (run.status != 1 || others != other_connections_waiting(dead.connection()))
                return false;
            scan = nlohmann::json::parse(run.out);
            for (const Waiter& w : waiters) {
                const auto t = task_of(scan, w.pid());
                if (t.is_null() || !t["blocked_seconds"].is_number()) return false;
            }
            return true;
        },
        20);
    ASSERT_TRUE(all_listed) << scan.dump();
    const bool only_ours = others.empty();
    int on_mount = 0;
    for (const Waiter& w : waiters) {
        SCOPED_TRACE(w.what);
        const auto t = task_of(scan, w.pid());
        EXPECT_EQ(t["state"], std::string(1, w.state));
        EXPECT_EQ(t["state"].get<std::string>(), ps_field(w.pid(), "stat").substr(0, 1));
        EXPECT_EQ(t["wchan"], hs_test::proc_wchan(w.pid()));
        if (w.state == 'S') {
            EXPECT_GE(t["blocked_seconds"].get<double>(), 1.0);
        }
        EXPECT_EQ(t["blocked_source"], "scheduler");
        const bool attributed = w.mount_from || only_ours;
        if (attributed) {
            ++on_mount;
            EXPECT_EQ(t["mount_from"], w.mount_from ? w.mount_from : "fuse-connection") << t;
            EXPECT_EQ(t["mount"], nlohmann::json({{"path", dead.point()},
                                                  {"fstype", dead.fstype()},
                                                  {"source", kSource}}));
        } else {
            EXPECT_TRUE(t["mount_from"].is_null()) << t;
            EXPECT_TRUE(t["mount"].is_null()) << t;
        }
    }
    bool listed = false, unknown = false;
    for (const auto& m : scan["mounts"]) {
        if (m["path"].is_null()) unknown = true;
        if (m["path"] != dead.point()) continue;
        listed = true;
        EXPECT_EQ(m["tasks"], on_mount);
        // One request per waiter in state S, each still waiting.
        EXPECT_EQ(m["fuse_waiting"], requests);
        EXPECT_GE(m["longest_blocked_seconds"].get<double>(), 1.0);
    }
    EXPECT_TRUE(listed) << scan["mounts"];
    if (!only_ours) {
        EXPECT_TRUE(unknown) << scan["mounts"];
    }

    // A higher bar leaves them out, those in D and in S.
    const WhyRun high = run_why({"--json", "--min-blocked", "3600"});
    const auto none = nlohmann::json::parse(high.out);
    for (const Waiter& w : waiters)
        EXPECT_TRUE(task_of(none, w.pid()).is_null()) << w.what;
    // The table says S; the metrics count them under state S.
    const WhyRun text = run_why({"--prometheus", dir.file("m.prom")});
    for (const Waiter& w : waiters) {
        bool row = false;
        for (const std::string& line : hs_test::split_lines(text.out)) {
            std::istringstream f(line);
            std::string pid, tid, state;
            if (f >> pid >> tid >> state && pid == std::to_string(w.pid())) {
                row = true;
                EXPECT_EQ(state, std::string(1, w.state)) << line;
            }
        }
        EXPECT_TRUE(row) << w.what << "\n" << text.out;
    }
    const std::string prom = hs_test::read_file(dir.file("m.prom"));
    const std::string in_s = "\nhangscope_blocked_tasks{state=\"S\"} ";
    const size_t at = prom.find(in_s);
    ASSERT_NE(at, std::string::npos) << prom;
    EXPECT_GE(std::atoi(prom.c_str() + at + in_s.size()), requests) << prom;
    const hs_test::PromtoolCheck lint = hs_test::promtool_check(prom);
    EXPECT_TRUE(lint.passed) << lint.said;

    // Where the FUSE control file system is not mounted (nothing mounts it without systemd: a
    // container, a minimal system), its folder is an empty one of sysfs, which tells nothing of
    // what waits: the same waiters are found, and a path call's mount is not known.
    hs_test::Proc bare({"unshare", "--mount", "sh", "-c",
                        "umount /sys/fs/fuse/connections && exec \"$0\" --json", why_path()},
                       hs_test::Env{}, dir.path());
    // No ASSERT from here until the daemon has ended: a waiter cannot be reaped before.
    const bool ran = bare.wait_exit(30);
    EXPECT_TRUE(ran);
    EXPECT_EQ(bare.exit_status(), 1) << bare.err();
    const auto without = nlohmann::json::parse(ran ? bare.out() : "", nullptr, false);
    const bool scanned =
        without.is_object() && without.contains("tasks") && without.contains("mounts");
    EXPECT_TRUE(scanned) << bare.out() << bare.err();
    for (const Waiter& w : waiters) {
        if (!scanned) break;
        SCOPED_TRACE(w.what);
        const auto t = task_of(without, w.pid());
        EXPECT_FALSE(t.is_null()) << without.dump();
        if (t.is_null()) continue;
        EXPECT_EQ(t["state"], std::string(1, w.state));
        if (w.mount_from) {
            EXPECT_EQ(t["mount_from"], w.mount_from) << t;
        } else {
            EXPECT_TRUE(t["mount"].is_null()) << t;
        }
    }
    if (scanned) {
        for (const auto& m : without["mounts"])
            EXPECT_TRUE(m["fuse_waiting"].is_null()) << m;
    }

    EXPECT_TRUE(dead.end()) << "the daemon did not end";
    for (Waiter& w : waiters) {
        SCOPED_TRACE(w.what);
        if (w.proc) {
            EXPECT_TRUE(w.proc->wait_exit(10));
        } else {
            EXPECT_TRUE(
                wait_until([&] { return waitpid(w.child, nullptr, WNOHANG) == w.child; }, 10));
        }
    }
}

} // namespace
