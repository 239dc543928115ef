#include "why/summary.h"

#include <algorithm>
#include <tuple>

#include "proc/fuse_mounts.h"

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

std::string unmounted_name(const MountLine& line) {
    if (line.all) return "(all mounts)";
    if (line.fuse) return "(FUSE connection " + std::to_string(line.fuse->id) + ")";
    if (!line.candidates.empty())
        return "(one of " + std::to_string(line.hung_fuse) + " hung FUSE mounts)";
    return "(mount not known)";
}

std::vector<MountLine> mount_lines(const TaskScan& scan) {
    std::vector<MountLine> lines, of_several;
    std::vector<int> line_of(scan.mounts.size(), -1);
    MountLine unknown, all;
    all.all = true;
    const int hung = static_cast<int>(connections_waiting(scan).size());
    auto count = [](const StuckTask& t, MountLine* line) {
        ++line->tasks;
        if (t.blocked_source != BlockedSource::none)
            line->longest_seconds = std::max(line->longest_seconds, t.blocked_seconds);
    };
    for (const StuckTask& t : scan.tasks) {
        MountLine* line = t.mount_from == MountFrom::all ? &all : &unknown;
        if (t.mount >= 0) {
            int& index = line_of[static_cast<size_t>(t.mount)];
            if (index < 0) {
                index = static_cast<int>(lines.size());
                lines.emplace_back();
                lines.back().mount = &scan.mounts[static_cast<size_t>(t.mount)];
            }
            line = &lines[static_cast<size_t>(index)];
        } else if (!t.mount_candidates.empty()) {
            auto same = std::find_if(of_several.begin(), of_several.end(), [&](const MountLine& l) {
                return l.candidates == t.mount_candidates;
            });
            if (same == of_several.end()) {
                of_several.emplace_back();
                of_several.back().candidates = t.mount_candidates;
                of_several.back().hung_fuse = hung;
                same = of_several.end() - 1;
            }
            line = &*same;
        }
        count(t, line);
    }
    for (MountLine& line : lines)
        if (line.mount->fstype.rfind("fuse", 0) == 0)
            for (const FuseConnection& c : scan.fuse)
                if (c.id == line.mount->dev) {
                    line.fuse_waiting = c.waiting;
                    if (c.waiting > 0) line.fuse = &c;
                }
    std::sort(lines.begin(), lines.end(), [](const MountLine& a, const MountLine& b) {
        return std::make_tuple(-a.longest_seconds, -a.tasks, std::cref(a.mount->path)) <
               std::make_tuple(-b.longest_seconds, -b.tasks, std::cref(b.mount->path));
    });
    // A hung connection is a line even when no task waiting on it could be counted.
    for (const FuseConnection& c : scan.fuse) {
        if (!scan.fuse_known || c.waiting <= 0 ||
            std::any_of(lines.begin(), lines.end(),
                        [&](const MountLine& l) { return l.fuse == &c; }))
            continue;
        MountLine line;
        if (c.mount >= 0) line.mount = &scan.mounts[static_cast<size_t>(c.mount)];
        line.fuse_waiting = c.waiting;
        line.fuse = &c;
        lines.push_back(line);
    }
    lines.insert(lines.end(), of_several.begin(), of_several.end());
    if (all.tasks > 0) lines.push_back(all);
    if (unknown.tasks > 0) lines.push_back(unknown);
    return lines;
}

double longest_blocked(const TaskScan& scan) {
    double longest = 0;
    for (const StuckTask& t : scan.tasks)
        if (t.blocked_source != BlockedSource::none) longest = std::max(longest, t.blocked_seconds);
    return longest;
}
