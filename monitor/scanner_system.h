#pragma once
// What the scanner does differently per system, one file each: scanner_linux.cpp opens the
// files of a tree through the descriptor of its listing; scanner_win32.cpp, with no openat,
// by their full path under the tree.
#include <dirent.h>

// A tree laid out like /proc, being listed.
struct ScanTree {
    const char* root;
    DIR* dir;
};

// The file at `path` inside the tree, opened read-only: its descriptor, or -1.
int open_in_tree(const ScanTree& tree, const char* path);

// Clock ticks per second of the start times in stat.
double stat_ticks_per_second();
