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
    EXPECT_EQ(hs_test::blocked_across_cpus_faults(hs_test::furthest_cpus(cpus), scanned_blocked),
              "");
}

} // namespace
