/*
 * Reads a task's stack file once into a local buffer and cuts it into lines in place, keeping the
 * frame of each.
 */
#include "proc/stack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "proc/procfs.h"

namespace {
constexpr size_t kStackSize = 16384;
}

bool read_stack(int proc_fd, const char* task_dir, std::string* frames) {
    char path[64], text[kStackSize];
    std::snprintf(path, sizeof path, "%s/stack", task_dir);
    const ssize_t n = read_proc_once(proc_fd, path, text, sizeof text);
    if (n < 0) return false;
    // Cleared only after a successful read: on failure the caller's string is unchanged.
    frames->clear();
    for (char* line = text; *line;) {
        char* lf = std::strchr(line, '\n');
        if (lf) *lf = '\0';
        // The bracketed address before the frame is dropped.
        const char* frame = line;
        // "[<0>] f+0x1/0x2" becomes "f+0x1/0x2"; without "] " the line stays whole.
        if (frame[0] == '[') {
            const char* close = std::strstr(frame, "] ");
            if (close) frame = close + 2;
        }
        if (*frame) {
            frames->append(frame);
            frames->push_back('\n');
        }
        if (!lf) break;
        line = lf + 1;
    }
    return true;
}
