/*
 * Relates a scan's tasks to the listed records: each record gets the stuck threads of its process,
 * and the longest-blocked of them supplies the call, file and mount of its wait. The same pass
 * counts stuck threads per mount, from which the busiest mount is picked at the end.
 */
#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <utility>

#include "monitor/details.h"

DstDetails read_details(const dst_t* records, int count, TaskScan scan) {
    DstDetails details;
    details.scanned = std::time(nullptr);
    // Moved in before `tasks` refers to it, so that the reference and the stored indices point
    // into the scan the result keeps.
    details.scan = std::move(scan);
    const std::vector<StuckTask>& tasks = details.scan.tasks;
    details.waits.resize(count > 0 ? static_cast<size_t>(count) : 0);
    details.stuck_tasks.resize(details.waits.size());
    std::unordered_map<int, size_t> listed; // pid: record
    for (int i = 0; i < count; ++i)
        listed[records[i].pid] = static_cast<size_t>(i);
    for (size_t t = 0; t < tasks.size(); ++t) {
        const auto it = listed.find(tasks[t].pid);
        if (tasks[t].state == 'D' && it != listed.end())
            details.stuck_tasks[it->second].push_back(static_cast<int>(t));
    }
    // Same order as the scan's mounts, so a task's mount index holds for both.
    for (const MountEntry& m : details.scan.mounts)
        details.mounts.push_back({m.path, m.fstype, m.source});
    std::vector<int> stuck(details.mounts.size(), 0);
    std::vector<double> longest(details.mounts.size(), -1);
    for (size_t r = 0; r < details.waits.size(); ++r) {
        DstWait& wait = details.waits[r];
        std::vector<int>& stuck_tasks = details.stuck_tasks[r];
        // Longest-blocked first; of equals, the first listed.
        std::stable_sort(stuck_tasks.begin(), stuck_tasks.end(), [&](int a, int b) {
            return tasks[a].blocked_seconds > tasks[b].blocked_seconds;
        });
        for (const int t : stuck_tasks) {
            if (tasks[t].mount < 0) continue;
            ++stuck[tasks[t].mount];
            // Stays -1, unknown, when no thread on the mount has a known time.
            longest[tasks[t].mount] = std::max(longest[tasks[t].mount], tasks[t].blocked_seconds);
        }
        if (stuck_tasks.empty()) continue;
        const StuckTask& best = tasks[stuck_tasks.front()];
        if (best.syscall_name) wait.syscall = best.syscall_name;
        wait.file = best.file;
        wait.mount = best.mount;
        if (best.wchan_hidden) ++details.hidden_waits;
    }
    // Strictly more: of equal mounts the first wins, and with no counted thread busiest stays -1.
    for (size_t m = 0; m < stuck.size(); ++m)
        if (stuck[m] > details.busiest_tasks) {
            details.busiest = static_cast<int>(m);
            details.busiest_tasks = stuck[m];
            details.busiest_longest = longest[m];
        }
    return details;
}
