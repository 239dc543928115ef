#include "monitor/details.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "proc/tasks.h"

// The stuck tasks of every listed process, each with its wait, as hangscope-why finds them.
void read_waits(const char* proc_root, const dst_t* records, int count, DstDetails* details) {
    const int proc_fd = open(proc_root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return;
    TaskScan scan;
    ScanSettings settings;
    open_scan_folders(proc_fd, &settings);
    int pids[kDstMax];
    for (int i = 0; i < count && i < kDstMax; ++i)
        pids[i] = records[i].pid;
    scan_process_tasks(proc_fd, settings, pids, std::min(count, kDstMax), &scan);
    for (const int fd : {settings.fuse_fd, settings.self_fd})
        if (fd >= 0) close(fd);
    close(proc_fd);

    for (const MountEntry& m : scan.mounts)
        details->mounts.push_back({m.path, m.fstype, m.source});
    std::vector<int> tasks(scan.mounts.size(), 0);
    std::vector<double> longest(scan.mounts.size(), -1);
    for (int i = 0; i < count; ++i) {
        const StuckTask* best = nullptr;
        for (const StuckTask& t : scan.tasks)
            if (t.pid == records[i].pid && (!best || t.blocked_seconds > best->blocked_seconds))
                best = &t;
        if (!best) continue;
        DstWait& wait = details->waits[i];
        if (best->syscall_name) wait.syscall = best->syscall_name;
        wait.file = best->file;
        wait.mount = best->mount;
    }
    for (const StuckTask& t : scan.tasks) {
        if (t.mount < 0) continue;
        ++tasks[t.mount];
        if (t.blocked_seconds > longest[t.mount]) longest[t.mount] = t.blocked_seconds;
    }
    for (size_t m = 0; m < tasks.size(); ++m)
        if (tasks[m] > details->busiest_tasks) {
            details->busiest = static_cast<int>(m);
            details->busiest_tasks = tasks[m];
            details->busiest_longest = longest[m];
        }
}

void clock_time(std::time_t t, char (&out)[16]) {
    out[0] = 0;
    // localtime_r, not localtime: localtime reloads the zone at every call, and the service
    // thread's gmtime_r reads what that writes (under a lock of the C library's own, which
    // ThreadSanitizer cannot see). The zone was loaded before that thread began.
    std::tm local{};
    if (localtime_r(&t, &local)) std::strftime(out, sizeof out, "%H:%M:%S", &local);
}
