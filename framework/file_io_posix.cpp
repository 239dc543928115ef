#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "framework/file_io_system.h"

namespace {

void fill(const struct stat& st, FileKind& kind) {
    kind.regular = S_ISREG(st.st_mode);
    kind.directory = S_ISDIR(st.st_mode);
    kind.link = S_ISLNK(st.st_mode);
    kind.size = static_cast<long long>(st.st_size);
}

} // namespace

int kind_of_path(const std::string& path, FileKind& kind) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return -1;
    fill(st, kind);
    return 0;
}

int kind_of_fd(int fd, FileKind& kind) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    fill(st, kind);
    return 0;
}

int open_append(const std::string& path) {
    // O_NONBLOCK: should a FIFO have taken the file's place since the check, the open still
    // returns at once, and the check of the open file refuses it. O_NOFOLLOW: a link planted
    // in a shared folder must not make root append to the file it names.
    return open(path.c_str(),
                O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
}

int cut_back(int fd, long long size) {
    return ftruncate(fd, static_cast<off_t>(size));
}

long read_some_at(int fd, long long offset, char* data, size_t size) {
    return static_cast<long>(pread(fd, data, size, static_cast<off_t>(offset)));
}

int close_fd(int fd) {
    return close(fd);
}
