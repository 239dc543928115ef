/*
 * Opens and reads small files and links relative to a directory descriptor, and picks numbers out
 * of "KEY: VALUE" text. The readers leave a terminated string in the caller's buffer once a read
 * was tried, which is what the field functions need, since they scan to the terminator. Those
 * share one line search and differ only in the parser that accepts or refuses a value.
 */
#include "proc/procfs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// No size is checked: buf must hold the parts, a slash before each of b and c, and the terminator.
// "12", "task", "7" gives "12/task/7", 10 bytes. A null part ends the path.
void join_path(char* buf, const char* a, const char* b, const char* c) {
    size_t n = std::strlen(a);
    std::memcpy(buf, a, n);
    for (const char* part : {b, c}) {
        if (!part) break;
        buf[n++] = '/';
        const size_t len = std::strlen(part);
        std::memcpy(buf + n, part, len);
        n += len;
    }
    buf[n] = '\0';
}

bool on_file_system(int fd, long magic) {
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == magic;
}

bool is_procfs(int fd) {
    return on_file_system(fd, PROC_SUPER_MAGIC);
}

int open_proc_file(int dir_fd, const char* path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the type is checked only
    // afterwards.
    const int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || is_procfs(fd))) return fd;
    close(fd);
    // Set after close(), which may change errno itself.
    errno = EINVAL;
    return -1;
}

ssize_t read_proc_once(int dir_fd, const char* path, char* buf, size_t size) {
    int fd = open_proc_file(dir_fd, path);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        // One read only, so a longer file is cut at size - 1 bytes; size must be at least 1.
        n = read(fd, buf, size - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    buf[n > 0 ? n : 0] = '\0';
    return n;
}

ssize_t read_proc_link(int dir_fd, const char* path, char* buf, size_t size) {
    ssize_t n = readlinkat(dir_fd, path, buf, size);
    // readlinkat adds no terminator and cuts silently, so a result that fills buf counts as
    // failure.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return -1;
    }
    buf[n] = '\0';
    return n;
}

bool decimal_integer(const char* p, const char* end, long long* value) {
    if (p == end) return false;
    long long v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        const int digit = *p - '0';
        // Tested before multiplying, so that v * 10 + digit cannot overflow.
        if (v > (LLONG_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

namespace {

// The value of the first line "KEY: VALUE" from *text on as [*start, *end), blanks around it
// dropped; *text moves past that line.
bool field_text(const char** text, const char* key, const char** start, const char** end) {
    const size_t key_len = std::strlen(key);
    for (const char* line = *text; *line;) {
        const char* line_end = std::strchr(line, '\n');
        if (!line_end) line_end = line + std::strlen(line);
        if (std::strncmp(line, key, key_len) == 0) {
            const char* p = line + key_len;
            p += std::strspn(p, " \t");
            // Without the colon the key is only a prefix of a longer one, and the search goes on.
            if (*p == ':') {
                ++p;
                p += std::strspn(p, " \t");
                const char* e = line_end;
                while (e > p && (e[-1] == ' ' || e[-1] == '\t'))
                    --e;
                *start = p;
                *end = e;
                *text = *line_end ? line_end + 1 : line_end;
                return true;
            }
        }
        line = *line_end ? line_end + 1 : line_end;
    }
    return false;
}

// The first line "KEY: VALUE" whose value `parse(start, end)` takes.
template <typename F> bool first_field(const char* text, const char* key, F parse) {
    const char *p, *end;
    // Each call moves text past the matched line, so a refused value leads on to the next line
    // with that key.
    while (field_text(&text, key, &p, &end))
        if (parse(p, end)) return true;
    return false;
}

bool nanoseconds(const char* p, const char* end, long long* ns) {
    // The sign is taken off first because "-0.000500" has a whole part of zero, which could not
    // carry it; the result is -500.
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
    long long ms, fraction;
    // The dot and exactly six digits: "12.345678" gives 12 * 1000000 + 345678 = 12345678.
    if (!dot || end - dot != 7 || !decimal_integer(p, dot, &ms) ||
        !decimal_integer(dot + 1, end, &fraction) || ms > (LLONG_MAX - fraction) / 1000000)
        return false;
    const long long v = ms * 1000000 + fraction;
    *ns = negative ? -v : v;
    return true;
}

} // namespace

bool field_integer(const char* text, const char* key, long long* value) {
    return first_field(text, key, [value](const char* p, const char* end) {
        return decimal_integer(p, end, value);
    });
}

bool field_nanoseconds(const char* text, const char* key, long long* ns) {
    return first_field(text, key,
                       [ns](const char* p, const char* end) { return nanoseconds(p, end, ns); });
}
