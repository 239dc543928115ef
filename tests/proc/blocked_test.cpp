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

// The blocked times of the main threads of `pids` from one whole scan of /proc.
std::vector<double> scanned_blocked(const std::vector<pid_t>& pids) {
    std::vector<double> figures(pids.size(), -1);
    const int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return figures;
    ScanSettings settings;
    open_scan_folders(proc_fd, &settings);
    TaskScan scan;
    scan_tasks(proc_fd, settings, &scan);
    for (const int fd : {settings.fuse_fd, settings.self_fd, proc_fd})
        if (fd >= 0) close(fd);
    for (const StuckTask& t : scan.tasks)
        for (size_t i = 0; i < pids.size(); ++i)
            if (t.tid == pids[i] && t.blocked_source == BlockedSource::scheduler)
                figures[i] = t.blocked_seconds;
    return figures;
}

TEST(Blocked, TheTimeIsRightWhicheverCpuTheScanStartsOn) {
    const std::vector<int> cpus = hs_test::allowed_cpus();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two CPUs to run on";
    EXPECT_EQ(hs_test::blocked_across_cpus_faults(hs_test::furthest_cpus(cpus), scanned_blocked),
              "");
}

} // namespace
