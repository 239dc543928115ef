#pragma once
// The scan as a table for a terminal: one line per task, then one per mount that holds stuck
// tasks, each column as wide as its widest entry. Names and paths show every byte that is not
// printable UTF-8 as "?".
#include <cstdio>
#include <string>
#include <vector>

#include "why/summary.h"

struct TextSettings {
    bool stack = false;
    double min_blocked = 0;
    std::string proc = "/proc"; // named where the stack cannot be read
    bool partial = false;       // not every task could be seen: never say that none is stuck
};

void print_text(FILE* out, const TaskScan& scan, const std::vector<MountLine>& mounts,
                const TextSettings& settings);

// A mount point or source as mountinfo writes it: space, tab, line feed and backslash as
// \040, \011, \012 and \134.
std::string mount_field_text(const std::string& field);
