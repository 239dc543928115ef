#pragma once
#include <string>

// Creates every missing directory of the prefix of `path` before its last folder separator
// ("/", and on Windows also "\\"), skipping empty and "." prefixes. Failures are ignored:
// most often the directory exists already, and the open that follows reports anything else.
void qk_make_parent_dirs(const std::string& path);
