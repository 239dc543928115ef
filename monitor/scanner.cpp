#include "monitor/scanner.h"

#include <cerrno>
#include <climits>
#include <cmath>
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
constexpr int kStatSize = 1024;
constexpr double kDefaultTicksPerSecond = 100.0;

// Reads at most size-1 bytes of a file into `buf`, however the reads happen to split them,
// and terminates them with a NUL. With `whole`, reading stops as soon as the bytes read so
// far satisfy it, which saves the read that would only find the end of the file. Returns the
// number of bytes, or -1 when the file cannot be opened or read.
int read_file_at(int dir_fd, const char* path, char* buf, int size,
                 bool (*whole)(const char*, size_t) = nullptr) {
    int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int len = 0;
    while (len < size - 1) {
        ssize_t n = read(fd, buf + len, static_cast<size_t>(size - 1 - len));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) len = -1;
        if (n <= 0) break;
        len += static_cast<int>(n);
        if (whole && whole(buf, static_cast<size_t>(len))) break;
    }
    close(fd);
    buf[len < 0 ? 0 : len] = '\0';
    return len;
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

// Seconds since boot; -1 when the file cannot be read or holds no finite number.
double read_uptime(const char* root) {
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/uptime", root);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    double uptime = -1;
    if (std::fscanf(f, "%lf", &uptime) != 1 || !std::isfinite(uptime)) uptime = -1;
    std::fclose(f);
    return uptime;
}

double ticks_per_second() {
#ifndef _WIN32
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks > 0) return static_cast<double>(ticks);
#endif
    return kDefaultTicksPerSecond;
}

// A cursor over [at, end) that reads the fields of a stat text as sscanf's "%d", "%u" and
// "%llu" would, without needing a terminator.
struct Fields {
    const char* at;
    const char* end;

    void skip_space() {
        while (at < end && (*at == ' ' || (*at >= '\t' && *at <= '\r')))
            ++at;
    }
    // Space, an optional sign and at least one digit; the value as strtoull gives it.
    bool number(unsigned long long* value) {
        skip_space();
        const bool negative = at < end && *at == '-';
        if (at < end && (*at == '-' || *at == '+')) ++at;
        if (at == end || *at < '0' || *at > '9') return false;
        unsigned long long v = 0;
        bool overflow = false;
        for (; at < end && *at >= '0' && *at <= '9'; ++at) {
            const unsigned digit = static_cast<unsigned>(*at - '0');
            if (v > (ULLONG_MAX - digit) / 10) overflow = true;
            v = v * 10 + digit;
        }
        *value = overflow ? ULLONG_MAX : negative ? 0 - v : v;
        return true;
    }
};

// What follows the last ")" of a stat text: the state and the start time in ticks.
struct StatTail {
    const char* close_paren;
    char state;
    unsigned long long start_ticks;
};

bool parse_tail(const char* text, size_t size, StatTail* tail) {
    const char* end = text + size;
    // The name is written raw and may hold ")" or line feeds: only the last ")" ends it.
    const char* after = end;
    while (after > text && after[-1] != ')')
        --after;
    if (after == text) return false;
    // The state is the character two after the ")" (after the space that follows it).
    if (end - after < 2) return false;
    tail->close_paren = after - 1;
    tail->state = after[1];
    Fields fields{after + 2, end};
    for (int skipped = 0; skipped < 18; ++skipped)
        if (!fields.number(&tail->start_ticks)) return false;
    return fields.number(&tail->start_ticks);
}

// A stat text is whole once it ends the line the kernel writes and holds every field read
// after its last ")": a name (15 bytes at most) cannot hold that many fields, so no later
// ")" can follow. Read in pieces (a pipe), it is read on until then.
bool stat_is_whole(const char* text, size_t size) {
    StatTail tail;
    return text[size - 1] == '\n' && parse_tail(text, size, &tail);
}

void read_wchan(int dir_fd, const char* name, dst_t* rec) {
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/wchan", name);
    if (read_file_at(dir_fd, path, rec->wchan, sizeof rec->wchan) <= 0) {
        std::strcpy(rec->wchan, "?");
        return;
    }
    rec->wchan[std::strcspn(rec->wchan, "\r\n")] = '\0';
}

} // namespace

bool parse_stat(const char* text, size_t size, double uptime, double ticks_per_second, dst_t* rec) {
    StatTail tail;
    if (!parse_tail(text, size, &tail) || tail.state != 'D') return false;
    const double age = uptime - static_cast<double>(tail.start_ticks) / ticks_per_second;
    rec->age = age < 0 ? 0 : age;
    rec->comm[0] = '\0';
    const void* open_paren = std::memchr(text, '(', static_cast<size_t>(tail.close_paren - text));
    if (open_paren) {
        const char* name = static_cast<const char*>(open_paren) + 1;
        size_t n = static_cast<size_t>(tail.close_paren - name);
        if (n > sizeof rec->comm - 1) n = sizeof rec->comm - 1;
        std::memcpy(rec->comm, name, n);
        rec->comm[n] = '\0';
    }
    return true;
}

int scan_dstate_at(const char* root, dst_t* records, char* status, char* summary, int* total) {
    summary[0] = '\0';
    if (total) *total = 0;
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
    const double ticks = ticks_per_second();
    int dir_fd = dirfd(dir);
    int count = 0, found = 0;
    dst_t best{}; // the longest-stuck of all found; the first found wins a tie
    char path[kPathSize];
    char text[kStatSize];
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        int pid = 0;
        if (name[0] < '0' || name[0] > '9' || !leading_pid(name, &pid)) continue;
        std::snprintf(path, sizeof path, "%s/stat", name);
        const int size = read_file_at(dir_fd, path, text, sizeof text, stat_is_whole);
        if (size <= 0) continue;
        dst_t rec;
        if (!parse_stat(text, static_cast<size_t>(size), uptime, ticks, &rec)) continue;
        rec.pid = pid;
        const bool longest = found++ == 0 || rec.age > best.age;
        // Past the records held, only a new longest-stuck needs its wait channel.
        if (count < kDstMax || longest) read_wchan(dir_fd, name, &rec);
        if (count < kDstMax) records[count++] = rec;
        if (longest) best = rec;
    }
    closedir(dir);
    if (total) *total = found;
    std::snprintf(status, kStatusSize, "hangscope: %d process(es) in D-state now", found);
    if (found == 0) {
        std::snprintf(summary, kSummarySize,
                      "(none - no process is stuck in uninterruptible sleep)");
        return 0;
    }
    std::snprintf(summary, kSummarySize,
                  "%d process(es) in D-state; longest-stuck: pid %d (%s) %.1fs on %s", found,
                  best.pid, best.comm, best.age, best.wchan);
    return count;
}

int scan_dstate(dst_t* records, char* status, char* summary, int* total) {
    return scan_dstate_at("/proc", records, status, summary, total);
}

int scan_dstate(dst_t* records, char* status, char* summary) {
    return scan_dstate(records, status, summary, nullptr);
}
