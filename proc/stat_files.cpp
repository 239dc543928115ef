#include "proc/stat_files.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "proc/procfs.h"

namespace {

ssize_t read_at_start(int fd, char* buf, size_t size) {
    ssize_t n;
    do {
        n = read_from_start(fd, buf, size - 1);
    } while (n < 0 && errno == EINTR);
    buf[n > 0 ? n : 0] = '\0';
    return n;
}

} // namespace

// Reopened once when the descriptor belonged to a task that is gone.
ssize_t StatFiles::read_kept(int* fd, int dir_fd, const char* path, char* buf, size_t size,
                             bool* reopened) {
    *reopened = false;
    if (*fd >= 0) {
        const ssize_t n = read_at_start(*fd, buf, size);
        if (n > 0) return n;
        close(*fd);
        --open_;
        *fd = -1;
        *reopened = true;
    }
    if (open_ < limit_) {
        *fd = open_file_at(dir_fd, path);
        if (*fd >= 0) {
            ++open_;
            return read_at_start(*fd, buf, size);
        }
        if (errno != EMFILE && errno != ENFILE) return -1;
        limit_ = open_; // the process's own limit, whatever it was told: keep no more
    }
    limited_ = true;
    return read_proc_once(dir_fd, path, buf, size);
}

void StatFiles::close_files(Files* f) {
    for (int* fd : {&f->stat, &f->schedstat})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
            --open_;
        }
}

StatFiles::~StatFiles() {
    tasks_.for_each([this](Files& f) { close_files(&f); });
}

ssize_t StatFiles::read(int dir_fd, const char* name, int pid, int tid, char* buf, size_t size,
                        bool* asleep, long* threads) {
    *asleep = false;
    last_ = nullptr;
    char path[32];
    join_path(path, name, "stat");
    bool added = false;
    Files& f = tasks_.find_or_add(pid, tid, &added, &last_index_);
    last_ = &f;
    last_tid_ = tid;
    // The schedstat line first: if the task runs after it, the stat read below sees that.
    char sched_path[40], line[sizeof f.schedstat_line];
    join_path(sched_path, name, "schedstat");
    bool reopened = false;
    const ssize_t n = read_kept(&f.schedstat, dir_fd, sched_path, line, sizeof line, &reopened);
    if (reopened) f.state = 0; // another task now: nothing known of it
    // A process of several threads is read every time: its other threads can start new ones.
    const bool single = tid != 0 || f.threads <= 1;
    // "0 0 0": a kernel that keeps no such record; every task that exists has run.
    const bool recorded = n > 0 && std::strncmp(line, "0 ", 2) != 0;
    if (recorded && f.state != 0 && f.state != 'D' && f.state != 'R' && single &&
        std::strcmp(line, f.schedstat_line) == 0) {
        *asleep = true;
        *threads = f.threads;
        return 0;
    }
    std::memcpy(f.schedstat_line, line, n > 0 ? static_cast<size_t>(n) + 1 : 0);
    if (n <= 0) f.schedstat_line[0] = '\0';
    f.state = 0;
    f.fuse_wait = 0; // it ran: its wait and descriptors are others now
    f.fuse_device = 0;
    const ssize_t len = read_kept(&f.stat, dir_fd, path, buf, size, &reopened);
    if (len <= 0) f.schedstat_line[0] = '\0';
    return len;
}

void StatFiles::remember(char state, long threads) {
    if (!last_) return;
    last_->state = state;
    last_->threads = last_tid_ == 0 ? threads : 1;
}

void StatFiles::note_fuse_wait(long task, bool waiting) {
    if (task >= 0) tasks_.at(static_cast<size_t>(task)).fuse_wait = waiting ? 'y' : 'n';
}

void StatFiles::note_fuse_device(long task, bool holds) {
    if (task >= 0) tasks_.at(static_cast<size_t>(task)).fuse_device = holds ? 'y' : 'n';
}

void StatFiles::end_scan() {
    last_ = nullptr;
    tasks_.end_scan([this](Files& f) { close_files(&f); });
}
