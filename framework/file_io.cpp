#include "framework/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/paths.h"

#ifdef _WIN32
#include <io.h>

#include <filesystem>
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
int write_some(int fd, const char* p, size_t n) {
    return _write(fd, p, static_cast<unsigned>(n > 1u << 30 ? 1u << 30 : n));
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
ssize_t write_some(int fd, const char* p, size_t n) {
    return write(fd, p, n);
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

// Writes all of `data`; false with errno set when a write failed.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const auto n = write_some(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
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

bool qk_replace_file(const std::string& path, const unsigned char* data, size_t size,
                     std::string& why) {
    FileStat st;
    const bool exists = stat_path(path, st) == 0;
    if (exists && !is_regular(st)) {
        why = not_regular(st);
        return false;
    }
    std::string target = path;
#ifndef _WIN32
    // A symbolic link stays in place: the file it names is the one replaced.
    if (exists) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // mkstemp makes the file for its owner alone; the picture gets the mode of the file it
    // replaces, or what a newly created file gets. The GUI thread creates no files, so the
    // moment without a umask touches nothing.
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
#endif
    // The same folder, so the rename never crosses file systems; named after the target so
    // a file left by a killed process tells where it came from.
    const std::string::size_type slash = qk_last_separator(target);
    const std::string base = target.substr(slash + 1, 64); // npos + 1 is 0: no folder
    std::string tmpl = target.substr(0, slash + 1) + "." + base + ".XXXXXX";
    std::vector<char> temp(tmpl.begin(), tmpl.end());
    temp.push_back('\0');

    // mkstemp creates a new file and fails on any name that exists: a planted link is
    // never followed.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
#ifdef _WIN32
    _setmode(fd, _O_BINARY);
#endif
    bool ok = write_all(fd, reinterpret_cast<const char*>(data), size);
#ifndef _WIN32
    if (ok) fchmod(fd, mode); // a folder that keeps no modes (vfat) must not fail the picture
#endif
    if (!ok) why = std::strerror(errno);
    // No fsync: a full disk already shows in the writes or the close, and a screenshot is not
    // worth a flush of the disk's cache.
    if (close_fd(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok) {
#ifdef _WIN32
        std::error_code ec; // MoveFileEx with MOVEFILE_REPLACE_EXISTING: rename(2) semantics
        std::filesystem::rename(temp.data(), target, ec);
        ok = !ec;
        if (!ok) why = ec.message();
#else
        ok = std::rename(temp.data(), target.c_str()) == 0;
        if (!ok) why = std::strerror(errno);
#endif
    }
    if (ok) return true;
    std::remove(temp.data());
    return false;
}
