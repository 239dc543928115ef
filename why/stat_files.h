#pragma once
// The stat files of a watch, kept open from one scan to the next. A read at offset 0 of an open
// /proc file costs a fraction of open, read and close, and the descriptor stays bound to its
// task: once the task is gone it reads ESRCH, even when its pid is in use again.
#include <cstddef>
#include <sys/types.h>

#include "why/task_table.h"

class StatFiles {
  public:
    // At most `limit` descriptors are kept open; past that, files are opened for each read.
    explicit StatFiles(size_t limit) : limit_(limit) {}
    ~StatFiles();
    StatFiles(const StatFiles&) = delete;
    StatFiles& operator=(const StatFiles&) = delete;

    void begin_scan() { fds_.begin_scan(); }
    // One read of `path` (under dir_fd) for task `tid` of `pid` (tid 0: the process's own stat)
    // into buf, NUL-terminated, as read_proc_once does.
    ssize_t read(int dir_fd, const char* path, int pid, int tid, char* buf, size_t size);
    // Closes the files of the tasks this scan did not read.
    void end_scan();

  private:
    struct Fd {
        int fd = -1;
    };
    TaskTable<Fd> fds_;
    size_t limit_;
};
