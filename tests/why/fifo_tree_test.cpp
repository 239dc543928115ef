// hangscope-why over a /proc tree with a FIFO where a file of a task stands: a FIFO opened for
// reading waits for a writer, so a tree given with --proc (a container's, a test's, or one
// made to hurt) must not hold up the scan, nor a watch that the stop signals have to end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "why_run.h"

using namespace hs_test;
using namespace why_test;

namespace {

// A task in state D whose every file the scan reads is there: a read of descriptor 3 on a
// mount of its own, with a stack, an auxiliary vector and the counts a watch reads.
void add_stuck_task(const FakeProc& tree) {
    tree.self_exec_start(300000);
    FakeTask t;
    t.pid = t.tid = 10;
    t.comm = "stuck";
    t.exec_start = 200000;
    t.syscall = "0 0x3 0x0 0x10 0x0 0x0 0x0 0x0 0x0\n";
    t.wchan = "io_schedule";
    t.stack = "[<0>] io_schedule+0x12/0x40\n";
    t.mountinfo = mountinfo_line(50, "/mnt/x", "ext4", "/dev/sda1");
    t.switches = {{5, 1}};
    t.schedstat = "100 200 3\n";
    std::string auxv(32, '\0'); // AT_PAGESZ 4096, AT_NULL: a 64-bit task
    auxv[0] = 6;
    auxv[9] = 0x10;
    t.auxv = auxv;
    t.fds[3] = {"/mnt/x/file", "pos:\t0\nflags:\t0100000\nmnt_id:\t50\n"};
    tree.task(t);
}

class FifoInTree : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        add_stuck_task(tree);
        const std::string path = (tree.root() / GetParam()).string();
        ASSERT_EQ(unlink(path.c_str()), 0) << path;
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    }
    FakeProc tree;
};

TEST_P(FifoInTree, OneScanEnds) {
    const WhyRun run = run_why({"--proc", tree.root(), "--stack", "--json"}, 20);
    // The task passed over (its process's stat unreadable) or listed without what is missing.
    EXPECT_TRUE(run.status == 0 || run.status == 1)
        << "status " << run.status << " (-1: blocked on the FIFO): " << run.err;
    EXPECT_NO_THROW(nlohmann::json::parse(run.out)) << run.out;
}

TEST_P(FifoInTree, AWatchEndsOnASignal) {
    TempDir dir;
    Proc watch({why_path(), "--proc", tree.root(), "--stack", "--json", "--watch", "0.05"}, {},
               dir.path());
    ASSERT_TRUE(watch.wait_out("\n", 2, 20)) << "no two scans: " << watch.err();
    watch.send_signal(SIGTERM);
    ASSERT_TRUE(watch.wait_exit(10)) << "still running after SIGTERM";
    EXPECT_EQ(watch.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, FifoInTree,
                         testing::Values("10/stat", "10/task/10/sched", "10/task/10/wchan",
                                         "10/task/10/syscall", "10/task/10/fdinfo/3",
                                         "10/task/10/mountinfo", "10/task/10/auxv",
                                         "10/task/10/stack", "10/task/10/status",
                                         "10/task/10/schedstat", "thread-self/sched"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
