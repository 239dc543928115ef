#include "proc/waits.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "proc/procfs.h"

namespace {

constexpr size_t kFdinfoSize = 4096;
constexpr size_t kMountinfoChunk = 16384;

// A space-separated field of a mountinfo line, with the kernel's octal escapes (\040 for a
// space, \011, \012, \134) undone.
std::string unescape(const char* p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\\' && i + 3 < n && p[i + 1] >= '0' && p[i + 1] <= '3' && p[i + 2] >= '0' &&
            p[i + 2] <= '7' && p[i + 3] >= '0' && p[i + 3] <= '7') {
            out +=
                static_cast<char>((p[i + 1] - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0'));
            i += 3;
        } else {
            out += p[i];
        }
    }
    return out;
}

// The decimal number that [p, end) spells; false when it holds anything else or too much.
bool whole_number(const char* p, const char* end, long long* value) {
    if (p == end) return false;
    long long v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9' || v > (LLONG_MAX - 9) / 10) return false;
        v = v * 10 + (*p - '0');
    }
    *value = v;
    return true;
}

bool line_has_id(const char* line, size_t len, long long id) {
    long long v;
    const char* space = static_cast<const char*>(std::memchr(line, ' ', len));
    return space && whole_number(line, space, &v) && v == id;
}

} // namespace

bool parse_syscall(const char* text, SyscallState* state) {
    *state = SyscallState{};
    char* end = nullptr;
    errno = 0;
    long nr = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || (*end != ' ' && *end != '\n' && *end != '\0')) return false;
    if (nr < -1) return false;
    state->nr = nr;
    if (nr >= 0) {
        const char* arg = end;
        if (*arg != ' ' || std::strncmp(arg + 1, "0x", 2) != 0) return false;
        errno = 0;
        state->arg0 = std::strtoull(arg + 3, &end, 16);
        if (end == arg + 3 || errno != 0) return false;
    }
    state->known = true;
    return true;
}

bool parse_mountinfo_line(const char* line, size_t len, WhyMount* mount) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    const char* end = line + len;
    const char* fields[12];
    size_t lengths[12];
    int count = 0;
    const char* p = line;
    bool dash = false;
    int after_dash = 0;
    while (p < end && count < 12) {
        const char* space = static_cast<const char*>(std::memchr(p, ' ', end - p));
        const char* field_end = space ? space : end;
        const size_t n = static_cast<size_t>(field_end - p);
        if (!dash && count >= 6 && n == 1 && *p == '-') {
            dash = true;
        } else if (!dash && count >= 6) {
            // an optional field (shared:N, master:N): not kept
        } else {
            fields[count] = p;
            lengths[count] = n;
            ++count;
            if (dash) ++after_dash;
        }
        if (dash && after_dash == 2) break;
        p = space ? space + 1 : end;
    }
    if (!dash || after_dash < 2 || count < 8) return false;
    long long id;
    if (!whole_number(fields[0], fields[0] + lengths[0], &id)) return false;
    mount->id = id;
    mount->path = unescape(fields[4], lengths[4]);
    mount->fstype = unescape(fields[6], lengths[6]);
    mount->source = unescape(fields[7], lengths[7]);
    return true;
}

bool read_fd_file(int proc_fd, const char* task_dir, int fd, std::string* file, long long* mnt_id) {
    char path[96], target[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/fd/%d", task_dir, fd);
    if (read_proc_link(proc_fd, path, target, sizeof target) < 0) return false;
    file->assign(target);
    *mnt_id = -1;
    char info[kFdinfoSize];
    double id;
    std::snprintf(path, sizeof path, "%s/fdinfo/%d", task_dir, fd);
    if (read_proc_once(proc_fd, path, info, sizeof info) > 0 && field_number(info, "mnt_id", &id) &&
        id >= 0)
        *mnt_id = static_cast<long long>(id);
    return true;
}

bool find_mount(int proc_fd, const char* task_dir, long long mnt_id, WhyMount* mount) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/mountinfo", task_dir);
    int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    // Read in chunks: a mount table can be large, and only one line of it is wanted.
    char buf[kMountinfoChunk];
    size_t have = 0;
    bool skipping = false, found = false;
    for (;;) {
        ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (have > 0 && !skipping && line_has_id(buf, have, mnt_id))
                found = parse_mountinfo_line(buf, have, mount);
            break;
        }
        have += static_cast<size_t>(n);
        char* start = buf;
        const char* end = buf + have;
        while (char* lf = static_cast<char*>(std::memchr(start, '\n', end - start))) {
            const size_t len = static_cast<size_t>(lf - start);
            if (!skipping && line_has_id(start, len, mnt_id) &&
                parse_mountinfo_line(start, len, mount)) {
                found = true;
                break;
            }
            skipping = false;
            start = lf + 1;
        }
        if (found) break;
        const size_t rest = static_cast<size_t>(end - start);
        if (rest == sizeof buf) {
            skipping = true; // a line longer than the buffer: passed over
            have = 0;
        } else {
            std::memmove(buf, start, rest);
            have = rest;
        }
    }
    close(fd);
    return found;
}
