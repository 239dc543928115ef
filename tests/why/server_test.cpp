// hangscope-why on real hung FUSE mounts of the tests' own server (hs_why_deadfs): the
// process that holds each hung connection, in each state it can be found in, a connection no
// process holds, one not mounted where the program runs, and two hung mounts at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "support/dead_mount_test.h"
#include "support/ps.h"
#include "why_run.h"

using hs_test::DeadMount;
using hs_test::DeadMountTest;
using hs_test::ps_field;
using hs_test::stat_waiter;
using hs_test::wait_until;
using namespace why_test;

namespace {

// The mount table's entry of FUSE connection `connection` in one scan, or null.
nlohmann::json mount_of(const nlohmann::json& scan, int connection) {
    for (const auto& m : scan["mounts"])
        if (m["fuse_connection"] == connection) return m;
    return nullptr;
}

// The line of the table that begins with `name` and a blank.
std::string line_of(const std::string& text, const std::string& name) {
    for (const std::string& line : hs_test::split_lines(text))
        if (line.rfind(name + " ", 0) == 0) return line;
    return "";
}

// The server as the kernel has it, for the mount's hung connection: running, stopped by
// SIGSTOP (a frozen sshfs), gone with a forked child still holding /dev/fuse, and gone with
// the descriptor held by no process (in flight in a socket): text, JSON and metrics.
TEST_F(DeadMountTest, TheServerOfAHungMountAndItsState) {
    struct Row {
        const char* name;
        const char* option;
        int signal;          // sent to the daemon once its mount has a waiter; 0: none
        bool child_serves;   // the holder child is the one found
        const char* state;   // in JSON; null: "none"
        const char* cell;    // the state in the SERVER column
        const char* running; // the metric
    };
    const Row rows[] = {
        {"serving", "", 0, false, "S", "sleeping", "1"},
        {"stopped", "", SIGSTOP, false, "T", "stopped", "0"},
        {"killed, a forked child holds /dev/fuse", "--child-holds", SIGKILL, true, "S", "sleeping",
         "1"},
        {"killed, no process holds it", "--hand-off", SIGKILL, false, nullptr, "none", "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        hs_test::TempDir dir;
        DeadMount dead(dir.path(), hs_test::kSource, hs_test::kSubtype, r.option);
        ASSERT_TRUE(dead.mounted());
        const pid_t daemon = dead.daemon().pid();
        const pid_t holder = *r.option ? dead.holder() : -1;
        if (*r.option) {
            ASSERT_GT(holder, 0);
        }
        auto waiter = stat_waiter(dead.point(), dir.path());
        if (r.signal) dead.daemon().send_signal(r.signal);
        if (r.signal == SIGKILL) {
            // Not reaped yet (that would end its process group, the holder with it): a zombie
            // holds no descriptor.
            EXPECT_TRUE(
                wait_until([&] { return ps_field(daemon, "stat").rfind('Z', 0) == 0; }, 10));
        } else if (r.signal == SIGSTOP) {
            EXPECT_TRUE(
                wait_until([&] { return ps_field(daemon, "stat").rfind('T', 0) == 0; }, 10));
        }
        const pid_t server = r.child_serves ? holder : daemon;

        const WhyRun json = run_why({"--json", "--prometheus", dir.file("m.prom")});
        const auto scan = nlohmann::json::parse(json.out, nullptr, false);
        const auto m = scan.is_object() ? mount_of(scan, dead.connection()) : nullptr;
        EXPECT_FALSE(m.is_null()) << json.out << json.err;
        if (!m.is_null()) {
            EXPECT_EQ(m["path"], dead.point());
            EXPECT_GE(m["fuse_waiting"].get<int>(), 1);
            if (r.state) {
                EXPECT_EQ(m["server"],
                          nlohmann::json(
                              {{"pid", server}, {"name", "hs_why_deadfs"}, {"state", r.state}}));
            } else {
                EXPECT_EQ(m["server"], "none");
                EXPECT_EQ(m["servers"], nlohmann::json::array());
            }
        }
        const std::string prom = hs_test::read_file(dir.file("m.prom"));
        const std::string series = "\nhangscope_fuse_server_running{mountpoint=\"" + dead.point() +
                                   "\",fstype=\"" + dead.fstype() + "\",source=\"" +
                                   hs_test::kSource + "\"} " + r.running + "\n";
        EXPECT_NE(prom.find(series), std::string::npos) << prom;

        const WhyRun text = run_why({});
        const std::string row = line_of(text.out, dead.point());
        const std::string cell =
            r.state ? std::to_string(server) + " hs_why_deadfs " + r.cell : std::string(r.cell);
        EXPECT_EQ(row.size() >= cell.size() ? row.substr(row.size() - cell.size()) : row, cell)
            << text.out;
        const std::string abort_line =
            dead.point() +
            ": no process holds its FUSE connection: only aborting it releases the waiters (echo "
            "1 > /sys/fs/fuse/connections/" +
            std::to_string(dead.connection()) + "/abort; pending calls then fail with ENOTCONN)";
        EXPECT_EQ(text.out.find(abort_line) != std::string::npos, r.state == nullptr) << text.out;

        // The server first (a stopped one cannot take the abort), then its waiter.
        if (r.signal == SIGSTOP) dead.daemon().send_signal(SIGCONT);
        EXPECT_TRUE(dead.end());
        EXPECT_TRUE(waiter->wait_exit(10));
    }
}

// A hung connection is a row of the table with no task counted against it (here: none has
// waited long enough), and where the program's mount namespace has no mount of it, it is
// named by its number.
TEST_F(DeadMountTest, AHungConnectionIsARowWithoutTasksAndByNumberWhereNotMounted) {
    hs_test::TempDir dir;
    DeadMount dead(dir.path());
    ASSERT_TRUE(dead.mounted());
    auto waiter = stat_waiter(dead.point(), dir.path());
    const std::string number = "(FUSE connection " + std::to_string(dead.connection()) + ")";
    struct Row {
        const char* name;
        bool mounted;
    } rows[] = {{"mounted here", true}, {"not in this mount namespace", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const bool json : {true, false}) {
            std::vector<std::string> argv = {why_path(), "--min-blocked", "3600"};
            if (json) argv.push_back("--json");
            if (!r.mounted)
                argv.insert(argv.begin(), {"unshare", "--mount", "sh", "-c",
                                           "umount -l \"$0\" && exec \"$@\"", dead.point()});
            hs_test::Proc why(argv, hs_test::Env{}, dir.path());
            ASSERT_TRUE(why.wait_exit(30));
            EXPECT_EQ(why.exit_status(), 0) << why.err(); // no task counts
            if (json) {
                const auto scan = nlohmann::json::parse(why.out());
                const auto m = mount_of(scan, dead.connection());
                ASSERT_FALSE(m.is_null()) << why.out();
                EXPECT_EQ(m["path"], r.mounted ? nlohmann::json(dead.point()) : nlohmann::json());
                EXPECT_EQ(m["tasks"], 0);
                EXPECT_EQ(m["fuse_waiting"], 1);
                EXPECT_EQ(m["server"]["pid"], dead.daemon().pid());
            } else {
                const std::string row = line_of(why.out(), r.mounted ? dead.point() : number);
                EXPECT_NE(row, "") << why.out();
                std::istringstream f(row.substr(row.find(r.mounted ? dead.fstype() : " -")));
                std::string type, source, tasks, waiting;
                f >> type >> source >> tasks >> waiting;
                EXPECT_EQ(tasks + " " + waiting, "0 1") << row;
            }
        }
    }
    EXPECT_TRUE(dead.end());
    EXPECT_TRUE(waiter->wait_exit(10));
}

// Two hung mounts at once: a stat of a path waits on one of them, which the kernel does not
// say; it is listed with both as candidates, and with the one its working folder is on.
TEST_F(DeadMountTest, APathCallOfOneOfTwoHungMounts) {
    hs_test::TempDir dir_a, dir_b;
    DeadMount a(dir_a.path(), "hs-dead:/a"), b(dir_b.path(), "hs-dead:/b");
    ASSERT_TRUE(a.mounted());
    ASSERT_TRUE(b.mounted());
    auto on_b = stat_waiter(b.point(), dir_b.path());
    // In a folder of A, a stat of a name there.
    const pid_t in_a = fork();
    if (in_a == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "hs-why-in-a");
        if (chdir(a.point().c_str()) != 0) _exit(3);
        struct stat st;
        stat("hang-cwd", &st);
        _exit(0);
    }
    ASSERT_TRUE(wait_until([&] { return ps_field(in_a, "wchan:64") == "request_wait_answer"; }, 10))
        << ps_field(in_a, "wchan:64");

    nlohmann::json scan, t;
    EXPECT_TRUE(wait_until(
        [&] {
            scan = nlohmann::json::parse(run_why({"--json"}).out);
            t = task_of(scan, in_a);
            return !t.is_null() && !task_of(scan, on_b->pid()).is_null();
        },
        20))
        << scan;
    if (!t.is_null()) {
        EXPECT_TRUE(t["mount"].is_null()) << t;
        const auto candidates = t["mount_candidates"];
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), a.point()), candidates.end())
            << t;
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), b.point()), candidates.end())
            << t;
        EXPECT_EQ(t["cwd_mount"], a.point());
        // Both mounts are rows, with the requests their connections have waiting.
        for (const DeadMount* m : {&a, &b}) {
            const auto row = mount_of(scan, m->connection());
            EXPECT_FALSE(row.is_null()) << scan["mounts"];
            if (!row.is_null()) {
                EXPECT_EQ(row["path"], m->point());
            }
        }
    }
    const std::string text = run_why({}).out;
    EXPECT_NE(text.find("\n(one of "), std::string::npos) << text;
    EXPECT_NE(text.find(" hung FUSE mounts) "), std::string::npos) << text;

    EXPECT_TRUE(a.end());
    EXPECT_TRUE(b.end());
    EXPECT_TRUE(wait_until([&] { return waitpid(in_a, nullptr, WNOHANG) == in_a; }, 10));
    EXPECT_TRUE(on_b->wait_exit(10));
}

} // namespace
