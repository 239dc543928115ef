#pragma once
// What a scan comes to: the tasks blocked long enough to count, and which mounts hold them.
#include <vector>

#include "proc/tasks.h"

// Keeps only the tasks known to be blocked at least `min_seconds`; with 0, every task.
void keep_blocked_at_least(WhyScan* scan, double min_seconds);

// Orders the tasks longest blocked first, those without a known time last, then by pid and tid.
void sort_tasks(WhyScan* scan);

// One mount that has blocked tasks.
struct MountLine {
    const WhyMount* mount;
    int tasks;
    double longest_seconds; // -1 when no task of it has a known blocked time
};

// The mounts of the scan's tasks, longest blocked first (then most tasks, then path).
std::vector<MountLine> mount_lines(const WhyScan& scan);

// The longest blocked time of the scan's tasks; 0 when none is known.
double longest_blocked(const WhyScan& scan);
