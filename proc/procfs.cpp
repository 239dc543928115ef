#include "proc/procfs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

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

ssize_t read_proc_once(int dir_fd, const char* path, char* buf, size_t size) {
    int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = read(fd, buf, size - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    buf[n > 0 ? n : 0] = '\0';
    return n;
}

ssize_t read_proc_link(int dir_fd, const char* path, char* buf, size_t size) {
    ssize_t n = readlinkat(dir_fd, path, buf, size);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return -1;
    }
    buf[n] = '\0';
    return n;
}

bool field_number(const char* text, const char* key, double* value) {
    const size_t key_len = std::strlen(key);
    for (const char* line = text; *line;) {
        const char* line_end = std::strchr(line, '\n');
        if (!line_end) line_end = line + std::strlen(line);
        if (std::strncmp(line, key, key_len) == 0) {
            const char* p = line + key_len;
            p += std::strspn(p, " \t");
            if (*p == ':') {
                ++p;
                p += std::strspn(p, " \t");
                char* end = nullptr;
                double v = std::strtod(p, &end);
                if (end != p && end <= line_end && std::isfinite(v)) {
                    end += std::strspn(end, " \t");
                    if (end == line_end) {
                        *value = v;
                        return true;
                    }
                }
            }
        }
        line = *line_end ? line_end + 1 : line_end;
    }
    return false;
}
