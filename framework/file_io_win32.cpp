/*
 * Implements the log's file calls on the C runtime's descriptors with 64-bit sizes and offsets;
 * both stat calls share one conversion, which leaves the link flag as the caller had it.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "framework/file_io_system.h"

namespace {

void fill(const struct _stati64& st, FileKind& kind) {
    kind.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    kind.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    kind.size = static_cast<long long>(st.st_size);
}

} // namespace

int kind_of_path(const std::string& path, FileKind& kind) {
    struct _stati64 st;
    if (_stati64(path.c_str(), &st) != 0) return -1;
    fill(st, kind);
    return 0;
}

int kind_of_fd(int fd, FileKind& kind) {
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0) return -1;
    fill(st, kind);
    return 0;
}

int open_append(const std::string& path) {
    // Without _O_BINARY each line feed would be written as two bytes, and file sizes would no
    // longer match the bytes handed over.
    const int flags = _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT;
    return _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

int cut_back(int fd, long long size) {
    // _chsize_s returns an error code, not -1, so any nonzero result is mapped to -1.
    return _chsize_s(fd, size) == 0 ? 0 : -1;
}

long read_some_at(int fd, long long offset, char* data, size_t size) {
    // No pread here; moving the position is harmless, as every write of a file opened for
    // appending goes to its end.
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, data, static_cast<unsigned>(size));
}

int close_fd(int fd) {
    return _close(fd);
}
