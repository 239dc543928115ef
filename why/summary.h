#pragma once
// What a scan comes to: the tasks blocked long enough to count, and which mounts hold them.
#include <vector>

#include "proc/tasks.h"

// Keeps only the tasks known to be blocked at least `min_seconds`; with 0, every task.
void keep_blocked_at_least(TaskScan* scan, double min_seconds);

// Orders the tasks longest blocked first, those without a known time last, then by pid and tid.
void sort_tasks(TaskScan* scan);

// One mount that has blocked tasks, or the tasks whose mount is not known.
struct MountLine {
    const MountEntry* mount; // null: "(mount not known)"
    int tasks;
    double longest_seconds; // -1 when no task of it has a known blocked time
    long long fuse_waiting; // the requests its FUSE connection has waiting; -1: no connection
    bool all = false;       // with no mount: the sync(2) callers, who wait for every mount
};

// The mounts of the scan's tasks, longest blocked first (then most tasks, then path), and last
// the sync(2) callers, then the tasks whose mount is not known, if any.
std::vector<MountLine> mount_lines(const TaskScan& scan);

// The tasks of the scan in state `state`.
size_t tasks_in_state(const TaskScan& scan, char state);

// The longest blocked time of the scan's tasks; 0 when none is known.
double longest_blocked(const TaskScan& scan);
