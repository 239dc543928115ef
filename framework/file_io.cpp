#include "framework/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "proc/whole_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using FileStat = struct _stati64;
int stat_path(const std::string& path, FileStat& st) {
    return _stati64(path.c_str(), &st);
}
int stat_fd(int fd, FileStat& st) {
    return _fstati64(fd, &st);
}
bool is_regular(const FileStat& st) {
    return (st.st_mode & _S_IFMT) == _S_IFREG;
}
bool is_directory(const FileStat& st) {
    return (st.st_mode & _S_IFMT) == _S_IFDIR;
}
int cut_back(int fd, long long size) {
    return _chsize_s(fd, size) == 0 ? 0 : -1;
}
int close_fd(int fd) {
    return _close(fd);
}
#else
using FileStat = struct stat;
int stat_path(const std::string& path, FileStat& st) {
    return stat(path.c_str(), &st);
}
int stat_fd(int fd, FileStat& st) {
    return fstat(fd, &st);
}
bool is_regular(const FileStat& st) {
    return S_ISREG(st.st_mode);
}
bool is_directory(const FileStat& st) {
    return S_ISDIR(st.st_mode);
}
int cut_back(int fd, long long size) {
    return ftruncate(fd, static_cast<off_t>(size));
}
int close_fd(int fd) {
    return close(fd);
}
#endif

std::string not_regular(const FileStat& st) {
    return is_directory(st) ? std::strerror(EISDIR) : "not a regular file";
}

} // namespace

int qk_open_regular(const std::string& path, std::string& why) {
    FileStat st;
    if (stat_path(path, st) == 0 && !is_regular(st)) {
        why = not_regular(st);
        return -1;
    }
#ifdef _WIN32
    const int flags = _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT;
    const int fd = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
    // O_NONBLOCK: should a FIFO have taken the file's place since the check, the open
    // still returns at once, and fstat refuses it.
    const int flags = O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = open(path.c_str(), flags, 0666);
#endif
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (stat_fd(fd, st) != 0 || !is_regular(st)) {
        why = not_regular(st);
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
#ifdef _WIN32
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
#endif
    size_t got = 0;
    while (got < size) {
#ifdef _WIN32
        const int n = _read(fd, data + got, static_cast<unsigned>(size - got));
#else
        const ssize_t n = pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long long qk_file_size(int fd) {
    FileStat st;
    return stat_fd(fd, st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool qk_close_file(int fd, std::string& why) {
    if (close_fd(fd) == 0) return true;
    why = std::strerror(errno);
    return false;
}
