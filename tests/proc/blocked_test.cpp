// The blocked time of a real task in state D, read by a scan that starts on another CPU than
// the one the task blocked on. The scheduler's clocks of two CPUs can lie a quarter of a
// second apart on a virtual machine; the figure must still fall where the monotonic clock
// says it can, whichever way round the two CPUs are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "proc/tasks.h"
#include "support/cpu_clocks.h"

namespace {

// The blocked time of the main thread of `pid` from one whole scan of /proc; -1 when unlisted.
double scanned_blocked(pid_t pid) {
    const int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return -1;
    ScanSettings settings;
    open_scan_folders(proc_fd, &settings);
    WhyScan scan;
    scan_tasks(proc_fd, settings, &scan);
    for (const int fd : {settings.fuse_fd, settings.self_fd, proc_fd})
        if (fd >= 0) close(fd);
    for (const WhyTask& t : scan.tasks)
        if (t.tid == pid && t.blocked_source == BlockedSource::scheduler) return t.blocked_seconds;
    return -1;
}

TEST(Blocked, TheTimeIsRightWhicheverCpuTheScanStartsOn) {
    const std::vector<int> cpus = hs_test::allowed_cpus();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two CPUs to run on";
    const hs_test::CpuPair pair = hs_test::furthest_cpus(cpus);
    const struct {
        const char* label;
        int task_cpu, scan_cpu;
    } cases[] = {
        {"task on the first, scan from the second", pair.first, pair.second},
        {"task on the second, scan from the first", pair.second, pair.first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": CPUs " + std::to_string(c.task_cpu) + " and " +
                     std::to_string(c.scan_cpu) + ", clocks " + std::to_string(pair.apart) +
                     " s apart");
        const hs_test::CrossCpuFigure f =
            hs_test::measure_across_cpus(c.task_cpu, c.scan_cpu, scanned_blocked);
        ASSERT_EQ(f.error, "");
        ASSERT_GE(f.figure, 0) << "the task was not listed with a scheduler's figure";
        EXPECT_LE(f.figure, f.high);
        EXPECT_GE(f.figure, f.low);
        EXPECT_TRUE(f.cpus_given_back) << "the scan kept the thread on a CPU of its choice";
    }
}

} // namespace
