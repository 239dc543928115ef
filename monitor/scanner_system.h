#pragma once
// What the scanner does differently per system, one file each: scanner_linux.cpp opens the
// files of a tree through the descriptor of its listing; scanner_win32.cpp, with no openat,
// by their full path under the tree.
#include <dirent.h>

class SchedulerClocks;

// A tree laid out like /proc, being listed.
struct ScanTree {
    const char* root;
    DIR* dir;
    SchedulerClocks* clocks; // the scan's clocks of the CPUs its tasks last ran on
};

// The file at `path` inside the tree, opened read-only: its descriptor, or -1.
int open_in_tree(const ScanTree& tree, const char* path);

// Calls `each(name, context)` for every entry of the task folder of process `pid` (allocating
// nothing on Linux); nothing when it cannot be listed.
void list_tasks(const ScanTree& tree, int pid, void (*each)(const char* name, void* context),
                void* context);

// Seconds the task in `task_dir` ("PID/task/TID"), last run on `cpu`, has been blocked, as the
// scheduler records it; false where that cannot be read (always on Windows).
bool task_blocked(const ScanTree& tree, const char* task_dir, int cpu, double* seconds);

// Clock ticks per second of the start times in stat.
double stat_ticks_per_second();
