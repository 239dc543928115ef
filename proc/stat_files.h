#pragma once
// The stat files of a watch, kept open from one scan to the next. A read at offset 0 of an open
// /proc file costs a fraction of open, read and close, and the descriptor stays bound to its
// task: once the task is gone it reads ESRCH, even when its pid is in use again.
//
// A task can only enter state D by running: one that was asleep (not in D, not running) at the
// last scan and has not run since, as its unchanged schedstat line shows, is still not in D,
// and its stat (three times the cost of its schedstat) need not be read again.
#include <cstddef>
#include <sys/types.h>

#include "proc/task_table.h"

class StatFiles {
  public:
    // At most `limit` descriptors are kept open, two per task; past that, and where an open
    // finds the process's limit reached, files are opened, read and closed at every read.
    explicit StatFiles(size_t limit) : limit_(limit) {}
    ~StatFiles();
    StatFiles(const StatFiles&) = delete;
    StatFiles& operator=(const StatFiles&) = delete;

    void begin_scan() { tasks_.begin_scan(); }

    // The stat line of the task in folder `name` under dir_fd ("PID" for a process, tid 0;
    // "TID" under a task folder) into buf, NUL-terminated: its length, or -1 when the task is
    // gone. 0 with *asleep set when the task has not run since it was seen asleep; *threads
    // is then the thread count of that scan.
    ssize_t read(int dir_fd, const char* name, int pid, int tid, char* buf, size_t size,
                 bool* asleep, long* threads);
    // What the stat line just read said, for the next scan.
    void remember(char state, long threads);

    // The task of the last read, for note_fuse_wait until end_scan; -1 when none is kept.
    long last_task() const { return last_ ? static_cast<long>(last_index_) : -1; }
    // Whether `task` (from last_task) has not run since its wait channel showed no wait for a
    // FUSE server: it is still not waiting for one.
    bool not_waiting_for_fuse(long task) { return task >= 0 && tasks_.at(task).fuse_wait == 'n'; }
    // What the wait channel of `task` (from last_task) showed: a wait for a FUSE server or not.
    void note_fuse_wait(long task, bool waiting);
    // Whether process `task` (from last_task of its own stat) has not run since its
    // descriptors showed no /dev/fuse: it cannot have opened one since, nor had one passed.
    bool holds_no_fuse_device(long task) { return task >= 0 && tasks_.at(task).fuse_device == 'n'; }
    // What its descriptors showed: a /dev/fuse among them or not.
    void note_fuse_device(long task, bool holds);

    // Closes the files of the tasks this scan did not read.
    void end_scan();

    // Whether some task's files could not be kept open; how many descriptors are.
    bool limited() const { return limited_; }
    size_t kept_open() const { return open_; }

  private:
    struct Files {
        int stat = -1, schedstat = -1;
        char state = 0; // at the last read of stat; 0: not read
        long threads = 0;
        char fuse_wait = 0;   // since it last ran: 'y', 'n', or 0 when not known
        char fuse_device = 0; // of a process, since it last ran: 'y', 'n', or 0
        char schedstat_line[64] = "";
    };
    TaskTable<Files> tasks_;
    Files* last_ = nullptr;
    size_t last_index_ = 0;
    int last_tid_ = 0;
    // A read through the kept descriptor `*fd`, opened when there is none and the limit allows.
    ssize_t read_kept(int* fd, int dir_fd, const char* path, char* buf, size_t size,
                      bool* reopened);
    void close_files(Files* f);

    size_t limit_;
    size_t open_ = 0;
    bool limited_ = false;
};
