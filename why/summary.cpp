#include "why/summary.h"

#include <algorithm>
#include <tuple>

void keep_blocked_at_least(TaskScan* scan, double min_seconds) {
    if (min_seconds <= 0) return;
    auto& tasks = scan->tasks;
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [&](const StuckTask& t) {
                                   return t.blocked_source == BlockedSource::none ||
                                          t.blocked_seconds < min_seconds;
                               }),
                tasks.end());
}

void sort_tasks(TaskScan* scan) {
    auto key = [](const StuckTask& t) {
        const double blocked = t.blocked_source == BlockedSource::none ? -1 : t.blocked_seconds;
        return std::make_tuple(-blocked, t.pid, t.tid);
    };
    std::stable_sort(scan->tasks.begin(), scan->tasks.end(),
                     [&](const StuckTask& a, const StuckTask& b) { return key(a) < key(b); });
}

std::vector<MountLine> mount_lines(const TaskScan& scan) {
    std::vector<MountLine> lines;
    std::vector<int> line_of(scan.mounts.size(), -1);
    MountLine unknown{nullptr, 0, -1, -1};
    MountLine all{nullptr, 0, -1, -1, true};
    for (const StuckTask& t : scan.tasks) {
        MountLine* line = t.mount_from == MountFrom::all ? &all : &unknown;
        if (t.mount >= 0) {
            int& index = line_of[static_cast<size_t>(t.mount)];
            if (index < 0) {
                index = static_cast<int>(lines.size());
                lines.push_back(MountLine{&scan.mounts[static_cast<size_t>(t.mount)], 0, -1, -1});
            }
            line = &lines[static_cast<size_t>(index)];
        }
        ++line->tasks;
        if (t.blocked_source != BlockedSource::none)
            line->longest_seconds = std::max(line->longest_seconds, t.blocked_seconds);
    }
    for (MountLine& line : lines)
        if (line.mount->fstype.rfind("fuse", 0) == 0)
            for (const FuseConnection& c : scan.fuse)
                if (c.id == line.mount->dev) line.fuse_waiting = c.waiting;
    std::sort(lines.begin(), lines.end(), [](const MountLine& a, const MountLine& b) {
        return std::make_tuple(-a.longest_seconds, -a.tasks, std::cref(a.mount->path)) <
               std::make_tuple(-b.longest_seconds, -b.tasks, std::cref(b.mount->path));
    });
    if (all.tasks > 0) lines.push_back(all);
    if (unknown.tasks > 0) lines.push_back(unknown);
    return lines;
}

size_t tasks_in_state(const TaskScan& scan, char state) {
    size_t n = 0;
    for (const StuckTask& t : scan.tasks)
        if (t.state == state) ++n;
    return n;
}

double longest_blocked(const TaskScan& scan) {
    double longest = 0;
    for (const StuckTask& t : scan.tasks)
        if (t.blocked_source != BlockedSource::none) longest = std::max(longest, t.blocked_seconds);
    return longest;
}
