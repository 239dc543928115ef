/*
 * Finds folder separators in paths, from one character list per platform.
 */
#include "proc/separator.h"

#include <cstring>

namespace {
#ifdef _WIN32
constexpr const char* kSeparators = "/\\"; // Windows takes either
#else
constexpr const char* kSeparators = "/";
#endif
} // namespace

bool is_separator(char c) {
    // strchr also matches the list's terminator, so NUL is excluded first.
    return c != '\0' && std::strchr(kSeparators, c) != nullptr;
}

size_t last_separator(const std::string& path) {
    return path.find_last_of(kSeparators);
}
