#pragma once
// How long a task has been blocked: from the scheduler's record of when it last ran, or, where
// that cannot be read, from what successive scans saw.
#include "proc/scheduler_clocks.h"
#include "proc/task_table.h"

enum class BlockedSource { none, scheduler, observed };

// The scheduler's clock (se.exec_start) of the task in `dir` ("PID/task/TID", or "." for a
// folder such as /proc/thread-self) under dir_fd, in nanoseconds; false when it cannot be read.
bool read_exec_start(int dir_fd, const char* dir, long long* ns);

// The scanning thread's own se.exec_start (`dir` under `dir_fd`), brought up to now: a running
// thread's moves on only at the scheduler's tick, up to 10 ms behind.
bool read_own_exec_start(int dir_fd, const char* dir, long long* ns);

// Where the scanning thread reads its own scheduler clock: the sched file in `dir` under `fd`,
// through the scan's clocks of each CPU (null: on the CPU the thread runs on).
struct OwnClock {
    int fd;
    const char* dir;
    SchedulerClocks* clocks;
};

// Seconds since the task of `task_dir` under proc_fd, last run on `cpu` (-1: not known), last
// ran: its se.exec_start against the scheduler clock of that CPU now, read right after it.
// False when either sched file cannot be read, or the task's record is cleared.
bool scheduler_blocked(int proc_fd, const char* task_dir, int cpu, const OwnClock& own,
                       double* seconds);

// The task's voluntary and nonvoluntary context switches from its status file.
bool read_switches(int proc_fd, const char* task_dir, long long* voluntary,
                   long long* nonvoluntary);

// What one scan saw of a listed task.
struct Sighting {
    unsigned long long start_ticks = 0; // a reused tid is another task
    unsigned long long syscall = 0;     // the hash of its syscall line; 0 when unknown
    bool switches_known = false;
    long long voluntary = 0, nonvoluntary = 0;
};

// The listed tasks of the earlier scans of a watch.
class BlockedWatch {
  public:
    // Starts a scan at `now` (seconds on a monotonic clock).
    void begin_scan(double now);
    // A listed task, with what this scan alone knows of its blocked time in *seconds and
    // *source (scheduler or none), made good with what the last scan saw: in the same system
    // call (the same syscall line) it keeps the start it had then, so that a signal that
    // woke it for a moment does not count; without the scheduler's record, unchanged context
    // switches mean it has been blocked since the scan that first saw it so (observed).
    void settle(int pid, int tid, const Sighting& seen, double* seconds, BlockedSource* source);
    // Forgets the tasks this scan did not list.
    void end_scan();

  private:
    struct Seen {
        Sighting sighting;
        double since = -1; // when it was first seen blocked, on the monotonic clock
    };
    TaskTable<Seen> seen_;
    double now_ = 0;
};
