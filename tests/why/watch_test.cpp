// hangscope-why --watch during a real FUSE hang: with more tasks than its open-file limit lets
// it keep files for, and the story of the hang in its log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "support/dead_mount_test.h"
#include "support/ps.h"
#include "why_run.h"

using hs_test::DeadMount;
using hs_test::DeadMountTest;
using hs_test::ps_field;
using hs_test::wait_until;
using namespace why_test;

namespace {

// A process of `threads` threads asleep, ended by the destructor.
class Sleepers {
  public:
    explicit Sleepers(int threads) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, 64 * 1024);
            int started = 0;
            for (pthread_t t; started < threads && pthread_create(
                                                       &t, &attr,
                                                       [](void*) -> void* {
                                                           for (;;)
                                                               pause();
                                                       },
                                                       nullptr) == 0;
                 ++started) {
            }
            if (write(ready[1], &started, sizeof started) < 0) _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        if (pid_ < 0 || read(ready[0], &started_, sizeof started_) != sizeof started_) started_ = 0;
        close(ready[0]);
    }
    ~Sleepers() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    int started() const { return started_; }

  private:
    pid_t pid_ = -1;
    int started_ = 0;
};

// A watch that may keep files open for fewer tasks than there are: every scan lists every
// waiter, the one in state D and the one in state S, and one line on standard error says so.
// Only the walk of /proc keeps files open.
TEST_F(DeadMountTest, AWatchPastItsOpenFileLimitMissesNoTask) {
    hs_test::TempDir dir;
    DeadMount dead(dir.path());
    ASSERT_TRUE(dead.mounted());
    const pid_t reader = dead.start_reader();
    ASSERT_TRUE(wait_until([&] { return ps_field(reader, "stat").rfind('D', 0) == 0; }, 10));
    hs_test::Proc stat({"stat", dead.point()}, hs_test::Env{}, dir.path());
    ASSERT_TRUE(
        wait_until([&] { return ps_field(stat.pid(), "wchan:64") == "request_wait_answer"; }, 10));
    Sleepers sleepers(600);
    ASSERT_EQ(sleepers.started(), 600);

    constexpr int kScans = 4;
    hs_test::Proc watch(
        {"prlimit", "--nofile=200:200", why_path(), "--walk", "proc", "--watch", "0.3", "--json"},
        hs_test::Env{}, dir.path());
    // The waiter in S counts once it has waited a second: scans from then on.
    const std::string listed = "\"tid\":" + std::to_string(stat.pid()) + ",\"state\":\"S\"";
    EXPECT_TRUE(watch.wait_out(listed, kScans, 60)) << watch.out() << watch.err();
    watch.send_signal(SIGTERM);
    EXPECT_TRUE(watch.wait_exit(30));
    EXPECT_EQ(watch.exit_status(), 0) << watch.err();
    int scans = 0;
    bool counting = false;
    for (const std::string& line : hs_test::split_lines(watch.out())) {
        const auto scan = nlohmann::json::parse(line);
        counting = counting || !task_of(scan, stat.pid()).is_null();
        if (!counting) continue;
        ++scans;
        SCOPED_TRACE("scan " + std::to_string(scans));
        EXPECT_FALSE(task_of(scan, reader).is_null());
        EXPECT_FALSE(task_of(scan, stat.pid()).is_null());
    }
    EXPECT_GE(scans, kScans);
    const std::string said = "hangscope-why: the open-file limit (200) lets this watch keep ";
    const size_t at = watch.err().find(said);
    EXPECT_NE(at, std::string::npos) << watch.err();
    EXPECT_EQ(watch.err().find(said, at + 1), std::string::npos) << watch.err();

    EXPECT_TRUE(dead.end());
    EXPECT_TRUE(stat.wait_exit(10));
}

// A text watch's log tells the story of a hang: a server that answers until a signal, a
// reader that then stays stuck, and the connection aborted: one line when the hang starts and
// one when it is over.
TEST_F(DeadMountTest, AWatchLogsWhenAHangStartsAndWhenItIsOver) {
    hs_test::TempDir dir;
    DeadMount dead(dir.path(), hs_test::kSource, hs_test::kSubtype, "--answer-until-signal");
    ASSERT_TRUE(dead.mounted());
    const std::string file = dead.point() + "/direct";
    const pid_t reader = fork();
    if (reader == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "hs-why-loop");
        const int fd = open(file.c_str(), O_RDONLY);
        char buf[4096];
        while (fd >= 0 && pread(fd, buf, sizeof buf, 0) >= 0) {
        }
        _exit(0);
    }
    hs_test::Proc watch({why_path(), "--watch", "0.2"}, hs_test::Env{}, dir.path());
    const std::string started = dead.point() + ": hang started ";
    const std::string clear = dead.point() + ": clear after ";
    // Answered reads: scans go by with nothing of this mount.
    EXPECT_TRUE(watch.wait_out("hangscope-why ", 3, 30));
    EXPECT_EQ(watch.out().find(started), std::string::npos) << watch.out();
    dead.daemon().send_signal(SIGUSR1);
    EXPECT_TRUE(watch.wait_out(started, 1, 30)) << watch.out();
    // The server first, then its waiter.
    EXPECT_TRUE(dead.end());
    EXPECT_TRUE(wait_until([&] { return waitpid(reader, nullptr, WNOHANG) == reader; }, 10));
    EXPECT_TRUE(watch.wait_out(clear, 1, 30)) << watch.out();
    watch.send_signal(SIGTERM);
    EXPECT_TRUE(watch.wait_exit(30));
    const std::string out = watch.out();
    const size_t at_start = out.find(started), at_clear = out.find(clear);
    ASSERT_NE(at_clear, std::string::npos) << out;
    EXPECT_LT(at_start, at_clear) << out;
    EXPECT_EQ(out.find(started, at_start + 1), std::string::npos) << out;
    EXPECT_EQ(out.find(clear, at_clear + 1), std::string::npos) << out;
    const std::string line = out.substr(at_clear, out.find('\n', at_clear) - at_clear);
    double seconds = 0;
    char rest[32] = "";
    EXPECT_EQ(std::sscanf(line.c_str() + clear.size(), "%lfs, %31[^\n]", &seconds, rest), 2)
        << line;
    EXPECT_GE(seconds, 1.0) << line; // listed once it had waited a second
    EXPECT_STREQ(rest, "1 task") << line;
}

} // namespace
