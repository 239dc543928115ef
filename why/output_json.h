#pragma once
// The scan as one line of JSON (written by nlohmann-json).
#include <string>
#include <vector>

#include "why/summary.h"

// The object of one scan, without a line feed. Bytes that are not UTF-8 become U+FFFD.
std::string scan_json(const TaskScan& scan, const std::vector<MountLine>& mounts, bool stack);
