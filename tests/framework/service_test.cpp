// gtest before Xlib: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include "framework/service.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

#include "png_decode.h"
#include "support/wait_until.h"
#include "temp_dir.h"
#include "x_window.h"

// The service thread ends its process, so every case runs in a child process and is judged
// by its exit status, its standard error and the files it left.

namespace {

struct Ended {
    bool exited = false; // false: killed by a signal (or by us after the time limit)
    int status = -1;
    int signal = 0;
    std::string err;
};

// Runs `body` in a child with stderr going to a file; the child then idles until the
// service thread ends it. `meanwhile` runs in the parent while the child lives.
Ended run_child(const TempDir& dir, const std::function<void()>& body,
                const std::function<void(pid_t)>& meanwhile = {}) {
    const std::string err_path = dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(err_path.c_str(), "w", stderr);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        body();
        for (int i = 0; i < 2000; ++i)
            usleep(10000); // 20 s at most
        _exit(97);
    }
    Ended e;
    if (pid < 0) return e;
    if (meanwhile) meanwhile(pid);
    int status = 0;
    pid_t got = 0;
    if (!hs_test::wait_until([&] { return (got = waitpid(pid, &status, WNOHANG)) != 0; }, 30)) {
        ADD_FAILURE() << "child still running after 30 s";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    e.exited = WIFEXITED(status);
    e.status = e.exited ? WEXITSTATUS(status) : -1;
    e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    e.err = read_file(err_path);
    return e;
}

void set_options(const std::string& log, double interval, const std::string& shot, int verbosity) {
    g_opts.logging_path = log;
    g_opts.interval = interval;
    g_opts.screenshot_path = shot;
    g_opts.verbosity = verbosity;
}

// The event word of every row after the header, checking the header and the value fields.
std::vector<std::string> events(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "timestamp,app,event,process_count,procs_running");
    std::vector<std::string> out;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string s; std::getline(fields, s, ',');)
            f.push_back(s);
        if (line.back() == ',') f.push_back("");
        EXPECT_EQ(f.size(), 5u) << line;
        if (f.size() != 5) continue;
        EXPECT_EQ(f[1], "hangscope") << line;
        if (f[2] == "sample") {
            EXPECT_GT(std::stol(f[3]), 0) << line;
            EXPECT_GT(std::stol(f[4]), 0) << line;
        } else {
            EXPECT_EQ(f[3] + f[4], "") << line;
        }
        out.push_back(f[2]);
    }
    return out;
}

std::vector<std::string> samples_then_shutdown(size_t samples) {
    std::vector<std::string> v(samples, "sample");
    v.push_back("shutdown");
    return v;
}

// Starts the service on a painted 64x48 window; the main thread leaves Xlib alone afterwards.
void start_on_window(bool map) {
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) _exit(96);
    const Window w = make_window(display, 64, 48, map);
    if (!w) _exit(95);
    if (map) paint(display, w, 64, 48, pattern(64, 48));
    qk_start_common(display, w);
}

TEST(ServiceThread, ScreenshotEndsTheProcess) {
    struct Row {
        const char* name;
        double interval; // 0: no log
        int verbosity;
        bool map;
        int status;
        std::string err;    // with P for the screenshot path
        size_t max_samples; // 0: no log; else samples 0.5 s apart before the 2 s screenshot
    };
    const std::vector<Row> table = {
        // Samples due at 0, 0.5, 1.0 and 1.5 s; at 2.0 s the screenshot comes first. A thread
        // that was not scheduled in time drops samples, it never takes more.
        {"a log every 0.5 s and a screenshot", 0.5, 0, true, 0, "screenshot written to P\n", 4},
        {"a screenshot alone, quiet", 0, -1, true, 0, "", 0},
        {"a screenshot alone, verbose", 0, 1, true, 0, "screenshot written to P\n", 0},
        {"a failed screenshot", 60, 0, false, 1, "error: XGetImage failed\n", 1},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string csv = dir / "log.csv", png = dir / "shots/win.png";
        const Ended e = run_child(dir, [&] {
            set_options(row.interval > 0 ? csv : "", row.interval, png, row.verbosity);
            start_on_window(row.map);
        });
        ASSERT_TRUE(e.exited) << "signal " << e.signal;
        EXPECT_EQ(e.status, row.status);
        std::string expected_err = row.err;
        if (const auto p = expected_err.find('P'); p != std::string::npos)
            expected_err.replace(p, 1, png);
        EXPECT_EQ(e.err, expected_err);
        if (row.interval > 0) {
            // The first sample at once, none after the screenshot, then the shutdown row.
            const std::vector<std::string> ev = events(read_file(csv));
            ASSERT_GE(ev.size(), 2u);
            EXPECT_LE(ev.size(), row.max_samples + 1);
            EXPECT_EQ(ev, samples_then_shutdown(ev.size() - 1));
        } else {
            EXPECT_FALSE(std::filesystem::exists(csv));
        }
        const DecodedPng shot = decode_png(png);
        EXPECT_EQ(shot.ok, row.status == 0) << shot.error;
        if (shot.ok) {
            EXPECT_TRUE(shot.rgb == pattern(64, 48)) << "screenshot pixels differ";
        }
    }
}

// Waits (at most 10 s) until the log holds `n` sample rows.
bool samples_written(const std::string& csv, int n) {
    return hs_test::wait_until(
        [&] {
            const std::string text = read_file(csv);
            int found = 0;
            for (size_t at = text.find(",sample,"); at != std::string::npos;
                 at = text.find(",sample,", at + 1))
                ++found;
            return found >= n;
        },
        10);
}

TEST(ServiceThread, StopSignalsCloseTheLog) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const std::string csv = dir / "log.csv";
        // With a 60 s interval the child ends long before the next sample only through the
        // signal; run_child gives it 30 s.
        const Ended e = run_child(
            dir,
            [&] {
                std::signal(sig, SIG_DFL); // whatever the test was started with (nohup)
                set_options(csv, 60, "", 0);
                qk_start_common(nullptr, 0);
            },
            [&](pid_t pid) {
                EXPECT_TRUE(samples_written(csv, 1));
                kill(pid, sig);
            });
        ASSERT_TRUE(e.exited) << "signal " << e.signal;
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.err, "");
        EXPECT_EQ(events(read_file(csv)), samples_then_shutdown(1));
    }
}

// Under nohup (SIGHUP ignored when the program starts) SIGHUP stays ignored; SIGTERM still
// ends the program with the shutdown row.
TEST(ServiceThread, NohupKeepsSighupIgnored) {
    TempDir dir;
    const std::string csv = dir / "log.csv";
    const Ended e = run_child(
        dir,
        [&] {
            std::signal(SIGHUP, SIG_IGN);
            set_options(csv, 0.05, "", 0);
            qk_start_common(nullptr, 0);
        },
        [&](pid_t pid) {
            EXPECT_TRUE(samples_written(csv, 1));
            kill(pid, SIGHUP);
            // Still sampling afterwards: rows keep coming.
            const size_t after_hup = read_file(csv).size();
            EXPECT_TRUE(hs_test::wait_until([&] { return read_file(csv).size() > after_hup; }, 10))
                << "no rows after SIGHUP";
            kill(pid, SIGTERM);
        });
    ASSERT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 0);
    const std::vector<std::string> ev = events(read_file(csv));
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev, samples_then_shutdown(ev.size() - 1));
}

TEST(ServiceThread, NothingStartsWithoutFiles) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const Ended e = run_child(
        dir,
        [&] {
            std::signal(SIGINT, SIG_DFL); // whatever the test was started with
            set_options("", 5, "", 0);
            qk_start_common(nullptr, 0);
            if (write(ready[1], "r", 1) != 1) _exit(94);
        },
        [&](pid_t pid) {
            pollfd p{ready[0], POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 10000), 1);
            kill(pid, SIGINT);
        });
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(e.exited);
    EXPECT_EQ(e.signal, SIGINT) << "SIGINT keeps its default action";
}

TEST(ServiceThread, UnopenableLogEndsWithStatus2) {
    TempDir dir;
    write_file(dir / "plain", "not a directory");
    const std::string csv = dir / "plain/log.csv";
    const Ended e = run_child(dir, [&] {
        set_options(csv, 5, "", 0);
        qk_start_common(nullptr, 0);
        _exit(93); // not reached
    });
    ASSERT_TRUE(e.exited);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err,
              "error: cannot open logging file " + csv + ": " + std::strerror(ENOTDIR) + "\n");
}

// main returning while the thread samples every 10 ms: the atexit close writes the one
// shutdown row, later samples write nothing, and the thread never touches destroyed state
// (the sanitizers would report it on stderr).
TEST(ServiceThread, ExitFromMainWhileSampling) {
    TempDir dir;
    const std::string csv = dir / "log.csv";
    const Ended e = run_child(dir, [&] {
        set_options(csv, 0.01, "", 0);
        qk_start_common(nullptr, 0);
        if (!samples_written(csv, 3)) _exit(92);
        std::exit(0);
    });
    ASSERT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    const std::vector<std::string> ev = events(read_file(csv));
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev, samples_then_shutdown(ev.size() - 1));
}

// The window closed (and the display with it) before the screenshot was due: no screenshot
// is taken from the closed display, the samples go on, and main's return ends the process
// with status 0 and the shutdown row.
TEST(ServiceThread, DisplayClosedBeforeTheScreenshot) {
    TempDir dir;
    const std::string csv = dir / "log.csv", png = dir / "win.png";
    const Ended e = run_child(dir, [&] {
        set_options(csv, 0.5, png, 0);
        XInitThreads();
        Display* display = XOpenDisplay(nullptr);
        if (!display) _exit(96);
        const Window w = make_window(display, 64, 48, true);
        if (!w) _exit(95);
        qk_start_common(display, w);
        qk_release_display();
        XCloseDisplay(display);
        // The fifth sample is due at 2.5 s, after the moment of the screenshot.
        if (!samples_written(csv, 6)) _exit(92);
        std::exit(0);
    });
    ASSERT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    EXPECT_FALSE(std::filesystem::exists(png));
    const std::vector<std::string> ev = events(read_file(csv));
    ASSERT_GE(ev.size(), 7u);
    EXPECT_EQ(ev, samples_then_shutdown(ev.size() - 1));
}

TEST(LogValues, CountsProcessesAndReadsProcsRunning) {
    struct Row {
        const char* name;
        std::vector<std::string> dirs;   // entries of the proc directory
        std::optional<std::string> stat; // none: no stat file
        std::vector<std::string> expected;
    };
    const std::string long_line = "cpu " + std::string(600, '1') + "\n";
    const std::string split = std::string(255, 'x') + "procs_running 9\n"; // second piece
    const std::vector<Row> table = {
        {"entries by their first character",
         {"1", "42", "7abc", "self", "abc", "x9"},
         "cpu 1 2\nprocs_running 3\nprocs_blocked 0\n",
         {"3", "3"}},
        {"after a line longer than the buffer",
         {"5"},
         long_line + "procs_running 12\n",
         {"1", "12"}},
        {"a piece of a longer line counts on its own", {}, split, {"0", "9"}},
        {"negative", {}, "procs_running -4\n", {"0", "-4"}},
        {"no procs_running line", {"1"}, "cpu 1\nintr 5\n", {"1", "0"}},
        {"no stat file", {"1", "2"}, std::nullopt, {"2", "0"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        for (const std::string& d : row.dirs)
            mkdir((dir / d).c_str(), 0755);
        if (row.stat) write_file(dir / "stat", *row.stat);
        EXPECT_EQ(qk_log_values(dir.path), row.expected);
    }
    EXPECT_EQ(qk_log_values("/nonexistent/proc"), (std::vector<std::string>{"0", "0"}));
    const std::vector<std::string> real = qk_log_values();
    EXPECT_GT(std::stol(real[0]), 1) << "this test runs";
    EXPECT_GT(std::stol(real[1]), 0) << "this test runs";
}

} // namespace
