#include "monitor/scanner.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#ifdef _WIN32
// Windows has neither openat nor dirfd: files of the directory being scanned are opened by
// their full path under the scan root instead.
namespace {
const char* g_scan_root = "";
int dirfd(DIR*) {
    return 0;
}
int openat(int, const char* path, int flags) {
    char full[600];
    std::snprintf(full, sizeof full, "%s/%s", g_scan_root, path);
    return open(full, flags | O_BINARY);
}
} // namespace
#define O_CLOEXEC 0
#endif

namespace {

constexpr int kStatusSize = 128;
constexpr int kSummarySize = 256;
constexpr int kPathSize = 300;
constexpr int kLineSize = 1024;
constexpr double kTicksPerSecond = 100.0;

// Reads the first line of a file the way fgets(buf, size) would: at most size-1 bytes,
// up to and including the first line feed, however the reads happen to split the data.
// Returns false when the file cannot be opened or read, or holds nothing.
bool read_line_at(int dir_fd, const char* path, char* buf, int size) {
    int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int len = 0;
    bool ok = true;
    while (len < size - 1) {
        ssize_t n = read(fd, buf + len, size - 1 - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        const char* lf = static_cast<const char*>(std::memchr(buf + len, '\n', n));
        if (lf) {
            len = static_cast<int>(lf - buf) + 1;
            break;
        }
        len += static_cast<int>(n);
    }
    close(fd);
    buf[len] = '\0';
    return ok && len > 0;
}

// The decimal value of the leading digits of `name`; false when it does not fit an int.
bool leading_pid(const char* name, int* pid) {
    long long value = 0;
    for (; *name >= '0' && *name <= '9'; ++name) {
        value = value * 10 + (*name - '0');
        if (value > INT_MAX) return false;
    }
    *pid = static_cast<int>(value);
    return true;
}

double read_uptime(const char* root) {
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/uptime", root);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    double uptime = -1;
    if (std::fscanf(f, "%lf", &uptime) != 1) uptime = -1;
    std::fclose(f);
    return uptime;
}

} // namespace

bool parse_stat(const char* text, size_t size, double uptime, double ticks_per_second, dst_t* rec) {
    const char* close_paren = nullptr;
    for (size_t i = size; i > 0 && !close_paren; --i)
        if (text[i - 1] == ')') close_paren = text + i - 1;
    // The state is the character two after the ")"; only D lines are parsed further.
    const size_t after = close_paren ? size - static_cast<size_t>(close_paren - text) : 0;
    if (after < 3 || close_paren[2] != 'D') return false;
    // sscanf needs a terminated string: the fields from the state on, as much of them as one
    // line of the scan holds.
    char fields[kLineSize];
    const size_t n_fields = after - 2 < sizeof fields - 1 ? after - 2 : sizeof fields - 1;
    std::memcpy(fields, close_paren + 2, n_fields);
    fields[n_fields] = '\0';
    char state = 0;
    unsigned long long start_ticks = 0;
    if (std::sscanf(fields,
                    "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u "
                    "%llu",
                    &state, &start_ticks) != 2)
        return false;
    double age = uptime - static_cast<double>(start_ticks) / ticks_per_second;
    rec->age = age < 0 ? 0 : age;
    rec->comm[0] = '\0';
    const char* open_paren = static_cast<const char*>(std::memchr(text, '(', size));
    if (open_paren && open_paren < close_paren) {
        size_t n = static_cast<size_t>(close_paren - open_paren - 1);
        if (n > sizeof rec->comm - 1) n = sizeof rec->comm - 1;
        std::memcpy(rec->comm, open_paren + 1, n);
        rec->comm[n] = '\0';
    }
    return true;
}

namespace {

void read_wchan(int dir_fd, const char* name, dst_t* rec) {
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/wchan", name);
    if (!read_line_at(dir_fd, path, rec->wchan, sizeof rec->wchan)) {
        std::strcpy(rec->wchan, "?");
        return;
    }
    rec->wchan[std::strcspn(rec->wchan, "\r\n")] = '\0';
}

} // namespace

int scan_dstate_at(const char* root, dst_t* records, char* status, char* summary) {
    summary[0] = '\0';
    double uptime = read_uptime(root);
    if (uptime < 0) {
        std::snprintf(status, kStatusSize, "hangscope: cannot read /proc/uptime");
        return -1;
    }
#ifdef _WIN32
    g_scan_root = root;
#endif
    DIR* dir = opendir(root);
    if (!dir) {
        std::snprintf(status, kStatusSize, "hangscope: cannot read /proc");
        return -1;
    }
    int dir_fd = dirfd(dir);
    int count = 0;
    char path[kPathSize];
    char line[kLineSize];
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        int pid = 0;
        if (name[0] < '0' || name[0] > '9' || !leading_pid(name, &pid)) continue;
        std::snprintf(path, sizeof path, "%s/stat", name);
        if (!read_line_at(dir_fd, path, line, sizeof line)) continue;
        dst_t rec;
        if (!parse_stat(line, std::strlen(line), uptime, kTicksPerSecond, &rec)) continue;
        if (count == kDstMax) break;
        rec.pid = pid;
        read_wchan(dir_fd, name, &rec);
        records[count++] = rec;
    }
    closedir(dir);
    std::snprintf(status, kStatusSize, "hangscope: %d process(es) in D-state now", count);
    if (count == 0) {
        std::snprintf(summary, kSummarySize,
                      "(none - no process is stuck in uninterruptible sleep)");
        return 0;
    }
    const dst_t* best = &records[0];
    for (int i = 1; i < count; ++i)
        if (records[i].age > best->age) best = &records[i];
    std::snprintf(summary, kSummarySize,
                  "%d process(es) in D-state; longest-stuck: pid %d (%s) %.1fs on %s", count,
                  best->pid, best->comm, best->age, best->wchan);
    return count;
}

int scan_dstate(dst_t* records, char* status, char* summary) {
    return scan_dstate_at("/proc", records, status, summary);
}
