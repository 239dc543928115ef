/*
 * Keeps a folder as its directory descriptor and looks names up relative to it, so that a caller
 * opens a folder once and then reaches its files and subfolders through it. Only open_file_at
 * examines what it has opened before handing it over. Nothing is remembered between calls: the
 * caller owns the descriptors.
 */
#include "proc/tree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

static_assert(alignof(dirent64) <= 8, "a listing buffer aligned to 8 holds dirent64 records");

int open_folder(const char* path) {
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_folder_at(int dir_fd, const char* path) {
    return openat(dir_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void close_folder(int fd) {
    close(fd);
}

int open_file_at(int dir_fd, const char* path) {
    // O_NONBLOCK matters for the open itself: a FIFO without a writer would hold it up before the
    // type check below could refuse it.
    const int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || on_file_system(fd, PROC_SUPER_MAGIC)))
        return fd;
    close(fd);
    // Set after close, which may change errno itself.
    errno = EINVAL;
    return -1;
}

bool list_folder(int dir_fd, char* buf, size_t size, void (*each)(const char* name, void* context),
                 void* context) {
    for (;;) {
        // Reads on from the descriptor's current position, so listing the same descriptor twice
        // needs a rewind between. One read returns several records of varying length, each stepped
        // over by its d_reclen.
        const ssize_t n = getdents64(dir_fd, buf, size);
        if (n <= 0) return n == 0;
        for (ssize_t off = 0; off < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(buf + off);
            off += e->d_reclen;
            each(e->d_name, context);
        }
    }
}

ssize_t read_link_at(int dir_fd, const char* path, char* buf, size_t size) {
    return readlinkat(dir_fd, path, buf, size);
}

ssize_t read_from_start(int fd, char* buf, size_t size) {
    return pread(fd, buf, size, 0);
}

bool on_file_system(int fd, long magic) {
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == magic;
}

double stat_ticks_per_second() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(ticks) : 100.0;
}

bool reader_is_root() {
    return geteuid() == 0;
}

bool reader_in_group(long long gid) {
    // Asked separately because getgroups need not include the effective group.
    if (static_cast<long long>(getegid()) == gid) return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (static_cast<long long>(groups[i]) == gid) return true;
    return false;
}
