#pragma once
// What a scan comes to: the tasks blocked long enough to count, and which mounts hold them.
#include <string>
#include <vector>

#include "proc/tasks.h"

// Keeps only the tasks known to be blocked at least `min_seconds`; with 0, every task.
void keep_blocked_at_least(TaskScan* scan, double min_seconds);

// Orders the tasks longest blocked first, those without a known time last, then by pid and tid.
void sort_tasks(TaskScan* scan);

// One mount that has blocked tasks or a FUSE connection with requests waiting, or the tasks
// whose mount is not known.
struct MountLine {
    const MountEntry* mount = nullptr; // null: a connection not mounted here, or not known
    int tasks = 0;
    double longest_seconds = -1; // -1 when no task of it has a known blocked time
    long long fuse_waiting = -1; // the requests its FUSE connection has waiting; -1: none
    // Its FUSE connection, when that has requests waiting: its number and its servers.
    const FuseConnection* fuse = nullptr;
    // Tasks of path calls that wait on one of several hung FUSE mounts: those seen in their
    // mount namespace, and how many connections have requests waiting.
    std::vector<int> candidates;
    int hung_fuse = 0;
    bool all = false; // with no mount: the sync(2) callers, who wait for every mount
};

// The mounts of the scan's tasks, longest blocked first (then most tasks, then path); then the
// FUSE connections with requests waiting that no task was counted against; then the tasks of
// several hung FUSE mounts; last the sync(2) callers and the tasks whose mount is not known, if
// any.
std::vector<MountLine> mount_lines(const TaskScan& scan);

// The name of a line without a mount: "(FUSE connection N)", "(one of N hung FUSE mounts)",
// "(all mounts)" or "(mount not known)".
std::string unmounted_name(const MountLine& line);

// The longest blocked time of the scan's tasks; 0 when none is known.
double longest_blocked(const TaskScan& scan);
