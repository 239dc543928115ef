#pragma once
// The scan as a fixed-width table for a terminal: one line per task, then one per mount
// that holds blocked tasks. Names and paths show control bytes as "?".
#include <cstdio>
#include <string>
#include <vector>

#include "why/summary.h"

struct TextSettings {
    bool stack = false;
    double min_blocked = 0;
    std::string proc = "/proc"; // named where the stack cannot be read
};

void print_text(FILE* out, const WhyScan& scan, const std::vector<MountLine>& mounts,
                const TextSettings& settings);
