#include "framework/file_io.h"

#include <cerrno>
#include <cstring>

#include "framework/file_io_system.h"
#include "proc/whole_file.h"

namespace {

// Another user may have put a link where the log goes, to make this program write to what it
// names: never followed.
const char kLink[] = "a symbolic link, never followed";

std::string not_regular(const FileKind& kind) {
    if (kind.link) return kLink;
    return kind.directory ? std::strerror(EISDIR) : "not a regular file";
}

} // namespace

int qk_open_regular(const std::string& path, std::string& why) {
    FileKind kind;
    if (kind_of_path(path, kind) == 0 && !kind.regular) {
        why = not_regular(kind);
        return -1;
    }
    const int fd = open_append(path);
    if (fd < 0) {
        why = errno == ELOOP ? kLink : std::strerror(errno); // a link put there since
        return -1;
    }
    if (kind_of_fd(fd, kind) != 0 || !kind.regular) {
        why = not_regular(kind);
        close_fd(fd);
        return -1;
    }
    return fd;
}

bool qk_append_whole(int fd, const char* data, size_t size, std::string& why) {
    const long long end = qk_file_size(fd);
    if (end < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (write_all(fd, data, size)) return true;
    why = std::strerror(errno);
    cut_back(fd, end); // the only writer: the old end is where these bytes began
    return false;
}

long qk_read_at(int fd, long long offset, char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const long n =
            read_some_at(fd, offset + static_cast<long long>(got), data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long long qk_file_size(int fd) {
    FileKind kind;
    return kind_of_fd(fd, kind) == 0 ? kind.size : -1;
}

bool qk_close_file(int fd, std::string& why) {
    if (close_fd(fd) == 0) return true;
    why = std::strerror(errno);
    return false;
}
