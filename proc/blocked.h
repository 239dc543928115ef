#pragma once
// How long a task in state D has been blocked: from the scheduler's record of when it last
// ran, or, where that cannot be read, from what successive scans saw.
#include "proc/task_table.h"

enum class BlockedSource { none, scheduler, observed };

// Seconds since the task of `task_dir` ("PID/task/TID" under proc_fd) last ran: its
// se.exec_start against the scanning thread's own, read right after it. False when either
// sched file cannot be read.
bool scheduler_blocked(int proc_fd, const char* task_dir, double* seconds);

// The task's voluntary and nonvoluntary context switches from its status file.
bool read_switches(int proc_fd, const char* task_dir, double* voluntary, double* nonvoluntary);

// Tasks seen in state D by earlier scans of a watch. A task whose switch counts have not
// changed since a scan saw it in D has been blocked at least since that scan.
class BlockedWatch {
  public:
    // Starts a scan at `now` (seconds on a monotonic clock).
    void begin_scan(double now);
    // A task seen in D now with these counts: the seconds it has been seen blocked, or -1
    // when this scan is the first to see it so (new, or it ran since the last scan).
    double observe(int pid, int tid, unsigned long long start_ticks, double voluntary,
                   double nonvoluntary);
    // Forgets the tasks this scan did not see.
    void end_scan();

  private:
    struct Seen {
        unsigned long long start_ticks; // a reused tid is another task
        double voluntary, nonvoluntary;
        double since;
    };
    TaskTable<Seen> seen_;
    double now_ = 0;
};
