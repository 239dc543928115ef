/*
 * Reads stat files through descriptors kept per task in fds_, opening one on first use or when the
 * old one stops giving data.
 */
#include "why/stat_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "why/procfs.h"

namespace {

ssize_t read_at_start(int fd, char* buf, size_t size) {
    ssize_t n;
    do {
        // One byte is held back for the NUL, so size must be at least 1.
        n = pread(fd, buf, size - 1, 0);
    } while (n < 0 && errno == EINTR);
    buf[n > 0 ? n : 0] = '\0';
    return n;
}

} // namespace

StatFiles::~StatFiles() {
    fds_.for_each([](Fd& f) {
        if (f.fd >= 0) close(f.fd);
    });
}

ssize_t StatFiles::read(int dir_fd, const char* path, int pid, int tid, char* buf, size_t size) {
    if (fds_.size() >= limit_) return read_proc_once(dir_fd, path, buf, size);
    bool added = false;
    Fd& f = fds_.find_or_add(pid, tid, &added);
    if (f.fd >= 0) {
        const ssize_t n = read_at_start(f.fd, buf, size);
        if (n > 0) return n;
        close(f.fd); // the task it was bound to is gone: its pid may name a new one
        f.fd = -1;
    }
    // Reached for a new entry or a stale one just closed. If the open fails, fd stays negative and
    // the task's next read tries again.
    f.fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (f.fd < 0) return -1;
    return read_at_start(f.fd, buf, size);
}

void StatFiles::end_scan() {
    fds_.end_scan([](Fd& f) {
        if (f.fd >= 0) close(f.fd);
    });
}
