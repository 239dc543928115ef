// hangscope-why as a user runs it, on fake /proc trees: exit statuses, usage errors, the
// watch and its signals, the observed blocked time, and its output files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <cstdlib>
#include <unistd.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "promtool.h"
#include "support/dstate.h"
#include "support/mount_ns.h"
#include "why_run.h"

using namespace hs_test;
using namespace why_test;

namespace {

// Builds the main thread of a process, so pid and tid are equal. exec_start is in milliseconds on
// the clock of self_exec_start, and the difference between the two is the blocked time. The -1 in
// the syscall line puts the sleep outside any system call, so no file or mount comes into play.
FakeTask stuck_task(int pid, double exec_start) {
    FakeTask t;
    t.pid = t.tid = pid;
    t.comm = "stuck" + std::to_string(pid);
    t.exec_start = exec_start;
    t.syscall = "-1 0x1 0x2\n";
    t.wchan = "io_schedule";
    return t;
}

// A tree with two tasks blocked 12 s and 200 s by the scheduler's record.
void add_two_stuck(FakeProc* tree) {
    // (300000 - 288000) ms is 12 s for task 10, and (300000 - 100000) ms is 200 s for task 11. The
    // --min-blocked values in the tests are chosen around these two.
    tree->self_exec_start(300000);
    tree->task(stuck_task(10, 288000));
    tree->task(stuck_task(11, 100000));
}

TEST(Program, ExitStatuses) {
    FakeProc empty;
    FakeProc stuck;
    add_two_stuck(&stuck);
    FakeProc running;
    FakeTask r = stuck_task(10, 1);
    r.state = 'R';
    running.task(r);
    hs_test::TempDir dir;
    hs_test::write_file(dir.file("plain"), "x");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* out; // part of standard output
        const char* err; // part of standard error; "" when it must be empty
    } rows[] = {
        // A tree without processes is no /proc: nothing in it could be seen.
        {"no process at all",
         {"--proc", empty.root()},
         3,
         "(none seen - not every task could be seen)",
         "holds no process: not a /proc, nothing seen"},
        {"only a running task", {"--proc", running.root()}, 0, "(none - no task", ""},
        {"two in D", {"--proc", stuck.root()}, 1, "2 task(s) in state D", ""},
        {"both blocked 12 s or more",
         {"--proc", stuck.root(), "--min-blocked", "12"},
         1,
         "2 task(s) in state D blocked at least 12.0s",
         ""},
        {"one blocked 120 s or more",
         {"--proc", stuck.root(), "--min-blocked", "120"},
         1,
         "1 task(s) in state D",
         ""},
        {"none blocked 500 s",
         {"--proc", stuck.root(), "--min-blocked=500"},
         0,
         "0 task(s) in state D",
         ""},
        {"JSON, none", {"--proc", running.root(), "--json"}, 0, "\"total\":0,\"hidden\":false", ""},
        {"JSON, none seen",
         {"--proc", empty.root(), "--json"},
         3,
         "\"total\":0,\"hidden\":true",
         "holds no process"},
        {"JSON, two", {"--proc", stuck.root(), "--json"}, 1, "\"total\":2,\"hidden\":false", ""},
        {"a tree that is missing",
         {"--proc", dir.file("missing")},
         2,
         "",
         "No such file or directory"},
        {"a tree that is a file", {"--proc", dir.file("plain")}, 2, "", "Not a directory"},
        {"an unknown option",
         {"--frobnicate"},
         2,
         "",
         "hangscope-why: unknown option --frobnicate\nusage: hangscope-why"},
        {"a watch of no time", {"--watch", "0"}, 2, "", "--watch wants a number of seconds"},
        {"a missing value", {"--proc"}, 2, "", "missing value for --proc\nusage:"},
        {"help", {"--help"}, 0, "usage: hangscope-why", ""},
        {"version", {"--version"}, 0, "hangscope-why " HANGSCOPE_VERSION "\n", ""},
        {"a metrics file that cannot be written",
         {"--proc", stuck.root(), "--prometheus", dir.file("missing/m.prom")},
         2,
         "2 task(s) in state D",
         "cannot write "},
        // A wrong path shows at once: a watch does not go on without its metrics.
        {"a watch whose first metrics write fails",
         {"--proc", stuck.root(), "--watch", "0.05", "--prometheus", dir.file("missing/m.prom")},
         2,
         "2 task(s) in state D",
         "cannot write "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WhyRun run = run_why(row.args);
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
        if (*row.err) {
            EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
    EXPECT_EQ(run_why({"--version"}).out, "hangscope-why " HANGSCOPE_VERSION "\n");
}

TEST(Program, JsonIsOneObjectOnOneLine) {
    FakeProc stuck;
    add_two_stuck(&stuck);
    const WhyRun run = run_why({"--proc", stuck.root(), "--json", "--min-blocked", "100"});
    ASSERT_EQ(run.status, 1);
    ASSERT_EQ(hs_test::split_lines(run.out).size(), 1u) << run.out;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["total"], 1);
    ASSERT_EQ(j["tasks"].size(), 1u);
    EXPECT_EQ(j["tasks"][0]["tid"], 11);
    EXPECT_EQ(j["tasks"][0]["blocked_seconds"], 200.0);
}

// A closed standard output is a failure, not an answer.
TEST(Program, AClosedStandardOutputIsAnError) {
    FakeProc stuck;
    add_two_stuck(&stuck);
    hs_test::TempDir dir;
    hs_test::Proc proc({"sh", "-c", "exec \"$0\" --proc \"$1\" >&-", why_path(), stuck.root()}, {},
                       dir.path());
    ASSERT_TRUE(proc.wait_exit(20));
    EXPECT_EQ(proc.exit_status(), 2);
    EXPECT_NE(proc.err().find("hangscope-why: cannot write standard output"), std::string::npos)
        << proc.err();
}

// A watch on a tree without sched files: the blocked time is what the scans observed, and it
// starts again when the task's context switches change. SIGINT and SIGTERM end the watch
// after the output under way, with status 0.
TEST(Program, WatchObservesAndEndsOnASignal) {
    if (!hs_test::promtool_lack().empty()) GTEST_SKIP() << hs_test::promtool_lack();
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        FakeProc tree;
        FakeTask t = stuck_task(10, 0);
        t.exec_start.reset();
        t.switches = {{5, 1}};
        tree.task(t);
        hs_test::TempDir dir;
        const std::string prom = dir.file("m.prom");
        hs_test::Proc watch(
            {why_path(), "--proc", tree.root(), "--watch", "0.05", "--json", "--prometheus", prom},
            {}, dir.path());
        // Seen blocked by a later scan.
        auto observed_in = [](const std::string& line) {
            const auto j = nlohmann::json::parse(line);
            return j["tasks"].size() == 1 && j["tasks"][0]["blocked_source"] == "observed" &&
                   j["tasks"][0]["blocked_seconds"] > 0;
        };
        // The lines written so far; a line still being written is left for the next look.
        auto lines = [&] {
            const std::string out = watch.out();
            return hs_test::split_lines(out.substr(0, out.rfind('\n') + 1));
        };
        ASSERT_TRUE(watch.wait_out("\"observed\"", 1, 20)) << watch.out() << watch.err();
        const std::vector<std::string> seen = lines();
        const auto first = nlohmann::json::parse(seen.front());
        EXPECT_TRUE(first["tasks"][0]["blocked_seconds"].is_null()) << seen.front();
        EXPECT_TRUE(first["tasks"][0]["blocked_source"].is_null());
        size_t observed_at = 0;
        while (observed_at < seen.size() && !observed_in(seen[observed_at]))
            ++observed_at;
        ASSERT_LT(observed_at, seen.size());
        // The task ran: the next scans start counting from zero again.
        t.switches = {{6, 1}};
        tree.task(t);
        const int before = static_cast<int>(lines().size());
        const bool counted_again = hs_test::wait_until(
            [&] {
                bool reset = false;
                const std::vector<std::string> now = lines();
                for (size_t i = static_cast<size_t>(before); i < now.size(); ++i) {
                    const auto j = nlohmann::json::parse(now[i]);
                    if (j["tasks"][0]["blocked_source"].is_null()) reset = true;
                    if (reset && observed_in(now[i])) return true;
                }
                return false;
            },
            20);
        EXPECT_TRUE(counted_again) << "no scan from zero, then observed again:\n" << watch.out();
        struct stat st;
        ASSERT_EQ(stat(prom.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_NE(hs_test::read_file(prom).find("\nhangscope_blocked_tasks{state=\"D\"} 1\n"),
                  std::string::npos);
        const hs_test::PromtoolCheck lint = hs_test::promtool_check(hs_test::read_file(prom));
        EXPECT_TRUE(lint.passed) << lint.said;

        watch.send_signal(sig);
        ASSERT_TRUE(watch.wait_exit(20));
        EXPECT_EQ(watch.exit_status(), 0);
        EXPECT_EQ(watch.err(), "");
        const std::string out = watch.out();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        for (const std::string& line : hs_test::split_lines(out))
            EXPECT_NO_THROW(nlohmann::json::parse(line)) << line;
        EXPECT_EQ(hs_test::run_cmd({"ls", "-A", dir.path()}, {}).out.find(".m.prom"),
                  std::string::npos);
    }
}

// A hostile tree: every name and path prints with "?" for its control bytes, and nothing in it
// breaks the table or the JSON.
TEST(Program, HostileNamesAndLines) {
    FakeProc tree;
    tree.self_exec_start(10000);
    FakeTask t = stuck_task(10, 9000);
    t.comm = "\x1b]0;owned\x07\n)";
    t.wchan = "w\tc\x1b[1m";
    t.syscall = "0 0x4 0 0 0 0 0 0 0\n";
    t.mountinfo = mountinfo_line(50, "/mnt/\\012evil\\033", "nfs\\011x", "src\\012\x01");
    t.fds[4] = {"/mnt/\nevil\x1b/\x7f"
                "f",
                "mnt_id:\t50\n"};
    tree.task(t);
    tree.file("10/task/10/stat", "garbage without parentheses\n");
    tree.file("10/stat", stat_line("10", t.comm, 'D'));
    FakeTask junk = stuck_task(12, 1);
    junk.syscall = "0 0xzz\n";
    junk.wchan = std::string(5000, 'w');
    tree.task(junk);
    tree.file("13/stat", std::string(3000, '(') + ") D");
    tree.file("14/stat", "14 (short) D 1 2");
    tree.file("2147483648/stat", stat_line("1", "too-big", 'D'));
    tree.file(std::string(200, '0') + "15/stat", stat_line("15", "zeros", 'D'));
    tree.file("016/stat", stat_line("16", "zero", 'D'));
    FakeTask many = stuck_task(17, 1);
    many.threads = 2;
    tree.task(many);
    tree.file("17/task/" + std::string(100, '0') + "18/stat", stat_line("18", "zeros", 'D'));
    const WhyRun text = run_why({"--proc", tree.root()});
    EXPECT_EQ(text.status, 1) << text.err;
    for (unsigned char c : text.out)
        if (c < 0x20 && c != '\n') {
            ADD_FAILURE() << "control byte " << int(c) << " in\n" << text.out;
        }
    EXPECT_NE(text.out.find(" ?]0;owned?"
                            "?) "),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("/mnt/?evil?/?f"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n/mnt/\\012evil? "), std::string::npos) << text.out;
    const WhyRun json = run_why({"--proc", tree.root(), "--json"});
    EXPECT_EQ(json.status, 1);
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["total"], 3);
    const auto evil = task_of(j, 10);
    EXPECT_EQ(evil["comm"], "\x1b]0;owned\x07\n)");
    EXPECT_EQ(evil["file"], "/mnt/\nevil\x1b/\x7f"
                            "f");
    EXPECT_EQ(evil["mount"]["path"], "/mnt/\nevil\x1b");
    EXPECT_EQ(evil["mount"]["fstype"], "nfs\tx");
    const auto junk_task = task_of(j, 12);
    EXPECT_EQ(junk_task["wchan"].get<std::string>(), std::string(63, 'w'));
    EXPECT_TRUE(junk_task["syscall_nr"].is_null());
}

} // namespace

namespace {

// Run by an ordinary user, on real tasks in state D that it may not trace: it still lists them,
// says that it cannot read their stacks, marks what it cannot know, and says once on standard
// error that the kernel hides their wait channels.
TEST(Program, AsAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to become another user";
    hs_test::DstateGroup stuck;
    std::string error;
    ASSERT_TRUE(stuck.start({"hs-why-user"}, &error)) << error;
    const std::string pid = std::to_string(stuck.pids()[0]);
    const WhyCopy copy;
    ASSERT_TRUE(copy.ok()) << copy.path();
    const std::vector<std::string> as_nobody = {"runuser", "-u", "nobody", "--", copy.path()};
    hs_test::TempDir dir;
    std::vector<std::string> argv = as_nobody;
    argv.push_back("--stack");
    hs_test::Proc text(argv, {}, dir.path());
    ASSERT_TRUE(text.wait_exit(30));
    EXPECT_EQ(text.exit_status(), 1) << text.err();
    EXPECT_NE(
        text.out().find("cannot read /proc/" + pid + "/task/" + pid + "/stack: Permission denied"),
        std::string::npos)
        << text.out();
    bool row = false;
    for (const std::string& line : hs_test::split_lines(text.out())) {
        std::istringstream f(line);
        std::string p, tid, state, name, seconds, source, wchan;
        if (!(f >> p >> tid >> state >> name >> seconds >> source >> wchan) || p != pid) continue;
        row = true;
        EXPECT_EQ(wchan, "?") << line;
    }
    EXPECT_TRUE(row) << text.out();
    argv = as_nobody;
    argv.insert(argv.end(), {"--json", "--stack"});
    hs_test::Proc json(argv, {}, dir.path());
    ASSERT_TRUE(json.wait_exit(30));
    EXPECT_EQ(json.exit_status(), 1) << json.err();
    const auto t = task_of(nlohmann::json::parse(json.out()), stuck.pids()[0]);
    ASSERT_FALSE(t.is_null()) << json.out();
    EXPECT_EQ(t["comm"], "hs-why-user");
    EXPECT_TRUE(t["stack"].is_null());
    EXPECT_TRUE(t["wchan"].is_null()) << t; // the kernel writes "0" for those who may not trace
    EXPECT_TRUE(t["syscall"].is_null());    // the syscall file is for those who may trace it
    EXPECT_TRUE(t["syscall_nr"].is_null());
    for (const hs_test::Proc* run : {&text, &json}) {
        const std::string err = run->err();
        EXPECT_EQ(hs_test::count_of(err, "\n"), 1) << err;
        EXPECT_EQ(err.rfind("hangscope-why: the kernel hides the wait channel of ", 0), 0u) << err;
    }
}

// A /proc mounted with hidepid hides the tasks of other users: an ordinary user's scan says so
// on standard error and never that no task is stuck; on a /proc without it, the same user sees
// the stuck task.
TEST(Program, AProcThatHidesTheTasksOfOthersIsSaidToDoSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a /proc and become another user";
    if (!mount_namespace_lack().empty()) GTEST_SKIP() << mount_namespace_lack();
    hs_test::DstateGroup stuck;
    std::string error;
    ASSERT_TRUE(stuck.start({"hs-why-hidden"}, &error)) << error;
    const WhyCopy copy;
    ASSERT_TRUE(copy.ok()) << copy.path();
    hs_test::TempDir dir;
    const std::string tree = dir.file("proc");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0); // for nobody to get there
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    struct Row {
        const char* options;
        bool hidden;
    } rows[] = {{"hidepid=invisible", true}, {"hidepid=2", true}, {"hidepid=0", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.options);
        // In a mount namespace of its own, so that the /proc mounted there is seen by no one else.
        hs_test::Proc run({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                           "mount -t proc -o \"$1\" proc \"$2\" && exec runuser -u nobody -- "
                           "\"$0\" --proc \"$2\"",
                           copy.path(), r.options, tree},
                          {}, dir.path());
        ASSERT_TRUE(run.wait_exit(30));
        const std::string out = run.out(), err = run.err();
        // The PID column is as wide as the widest pid listed, others' included.
        bool listed = false;
        for (const std::string& line : hs_test::split_lines(out)) {
            std::istringstream fields(line);
            std::string first;
            listed = listed || (fields >> first && first == std::to_string(stuck.pids()[0]));
        }
        const bool said = err.find("hangscope-why: " + tree +
                                   " is mounted with hidepid: the tasks of other users are hidden "
                                   "from this user") != std::string::npos;
        EXPECT_EQ(said, r.hidden) << err;
        EXPECT_EQ(listed, !r.hidden) << out;
        EXPECT_EQ(run.exit_status(), r.hidden ? 3 : 1) << out << err; // 3: not all seen
        if (r.hidden) {
            EXPECT_EQ(out.find("no task is stuck"), std::string::npos) << out;
        }
    }
}

// The /proc of another pid namespace (a container's): its thread-self does not lead to the
// scanning thread, whose own clock then comes from the machine's /proc; the blocked time of a
// task stuck inside is still measured, under the pid it has there.
TEST(Program, TheProcOfAnotherPidNamespace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for a pid namespace";
    if (!mount_namespace_lack().empty()) GTEST_SKIP() << mount_namespace_lack();
    hs_test::TempDir dir;
    // hs_dstate holds its task in D until its standard input closes: a pipe from sleep.
    hs_test::Proc container({"unshare", "--pid", "--fork", "--mount-proc", "sh", "-c",
                             "sleep 3600 | \"$0\" hs-why-inside", binary_dir() + "/hs_dstate"},
                            {}, dir.path());
    ASSERT_TRUE(container.wait_out("\n", 1, 20)) << container.err();
    const int inside = std::atoi(container.out().c_str());
    ASSERT_GT(inside, 1) << container.out();
    // The namespace's first process (sh), a child of unshare, and its /proc.
    const std::string init =
        hs_test::run_cmd({"ps", "-o", "pid=", "--ppid", std::to_string(container.pid())}, {}).out;
    const int init_pid = std::atoi(init.c_str());
    ASSERT_GT(init_pid, 0) << init;
    const std::string tree = "/proc/" + std::to_string(init_pid) + "/root/proc";
    struct stat st;
    ASSERT_NE(stat((tree + "/thread-self").c_str(), &st), 0) << "thread-self resolves there";
    const WhyRun run = run_why({"--proc", tree, "--json"});
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const auto t = task_of(nlohmann::json::parse(run.out), inside);
    ASSERT_FALSE(t.is_null()) << run.out;
    EXPECT_EQ(t["pid"], inside);
    EXPECT_EQ(t["comm"], "hs-why-inside");
    EXPECT_EQ(t["blocked_source"], "scheduler");
    ASSERT_TRUE(t["blocked_seconds"].is_number()) << t;
    // The same task seen from the machine's /proc, under its other pid.
    const WhyRun host = run_why({"--json"});
    const auto host_scan = nlohmann::json::parse(host.out);
    nlohmann::json same;
    for (const auto& task : host_scan["tasks"])
        if (task["comm"] == "hs-why-inside") same = task;
    ASSERT_FALSE(same.is_null()) << host.out;
    EXPECT_NE(same["pid"], inside);
    EXPECT_EQ(same["blocked_source"], "scheduler");
}

// SIGINT, SIGTERM and SIGHUP end a watch at once, whatever its interval: with one far off, and
// with one shorter than any scan, where the signal arrives while a scan runs.
class WatchSignal : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(WatchSignal, EndsTheWatchWithStatus0) {
    const auto [sig, interval] = GetParam();
    hs_test::TempDir dir;
    hs_test::Proc watch({why_path(), "--watch", interval, "--json"}, {}, dir.path());
    ASSERT_TRUE(watch.wait_out("\n", 1, 20)) << watch.err();
    watch.send_signal(sig);
    ASSERT_TRUE(watch.wait_exit(10)) << "still running after " << strsignal(sig);
    EXPECT_EQ(watch.exit_status(), 0);
    EXPECT_EQ(watch.term_signal(), 0);
    const std::string out = watch.out();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchSignal,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP),
                                            ::testing::Values("0.0001", "3600")),
                         [](const ::testing::TestParamInfo<WatchSignal::ParamType>& info) {
                             return std::string(sigabbrev_np(std::get<0>(info.param))) +
                                    (std::string(std::get<1>(info.param)) == "3600"
                                         ? "_BetweenScans"
                                         : "_ShorterThanAScan");
                         });

} // namespace
