#pragma once
// The folder separators of paths: "/", and on Windows also "\\".
#include <cstddef>
#include <string>

bool is_separator(char c);

// The position of the last folder separator of `path`, npos when there is none.
size_t last_separator(const std::string& path);
