/*
 * Works out how long a task has been blocked, from the scheduler's record within one scan and from
 * comparing sightings across scans. The scheduler's figure is the gap between the task's
 * exec_start and a current clock reading. BlockedWatch then keeps a start time per task, so that
 * settle can extend that figure or supply one where there is none. Each scan calls begin_scan
 * first, since settle measures against the time it stores, then settle per task, then end_scan.
 */
#include "proc/blocked.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "proc/procfs.h"

namespace {
constexpr size_t kSchedSize = 8192;
constexpr size_t kStatusSize = 8192;
} // namespace

bool read_exec_start(int dir_fd, const char* dir, long long* ns) {
    char path[64], text[kSchedSize];
    join_path(path, dir, "sched");
    return read_proc_once(dir_fd, path, text, sizeof text) > 0 &&
           field_nanoseconds(text, "se.exec_start", ns);
}

bool read_own_exec_start(int dir_fd, const char* dir, long long* ns) {
    // Asking for its CPU time brings the running thread's record up to now.
    timespec cpu_time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_time);
    return read_exec_start(dir_fd, dir, ns);
}

bool scheduler_blocked(int proc_fd, const char* task_dir, int cpu, const OwnClock& own,
                       double* seconds) {
    long long task_ns = 0, own_ns = 0;
    // A task moved to another CPU has its record cleared (0) until it runs there: it woke.
    if (!read_exec_start(proc_fd, task_dir, &task_ns) || task_ns <= 0) return false;
    if (own.clocks ? !own.clocks->now(cpu, own.fd, own.dir, &own_ns)
                   : !read_own_exec_start(own.fd, own.dir, &own_ns))
        return false;
    // Compared as integers, so that no figure loses its last digits.
    *seconds = own_ns > task_ns ? static_cast<double>(own_ns - task_ns) / 1e9 : 0.0;
    return true;
}

bool read_switches(int proc_fd, const char* task_dir, long long* voluntary,
                   long long* nonvoluntary) {
    char path[64], text[kStatusSize];
    join_path(path, task_dir, "status");
    return read_proc_once(proc_fd, path, text, sizeof text) > 0 &&
           field_integer(text, "voluntary_ctxt_switches", voluntary) &&
           field_integer(text, "nonvoluntary_ctxt_switches", nonvoluntary);
}

void BlockedWatch::begin_scan(double now) {
    now_ = now;
    seen_.begin_scan();
}

void BlockedWatch::settle(int pid, int tid, const Sighting& seen, double* seconds,
                          BlockedSource* source) {
    bool added = false;
    Seen& e = seen_.find_or_add(pid, tid, &added);
    const Sighting& was = e.sighting;
    // The start time must match too, because the kernel reuses ids: a new task under an old id
    // must not inherit its wait.
    const bool same_task = !added && e.since >= 0 && was.start_ticks == seen.start_ticks;
    const bool same_call = same_task && seen.syscall != 0 && was.syscall == seen.syscall;
    // Both switch counts unchanged means the task has not run and been switched out again since
    // the last sighting.
    const bool never_ran = same_task && seen.switches_known && was.switches_known &&
                           was.voluntary == seen.voluntary && was.nonvoluntary == seen.nonvoluntary;
    double since = now_;
    if (*source == BlockedSource::scheduler) {
        since = now_ - *seconds;
        // Within one call the earlier start wins, so a brief wake does not restart the count: at
        // time 100, 3 seconds from the scheduler gives 97, but a kept start of 90 makes it 10
        // seconds.
        if (same_call) since = std::min(since, e.since);
        *seconds = now_ - since;
    } else if (same_call || never_ran) {
        // Counts from the first sighting, so it is a lower bound. On that first sighting,
        // `seconds` and `source` stay as the caller set them.
        since = e.since;
        *seconds = now_ - since;
        *source = BlockedSource::observed;
    }
    // Must come after the comparisons, as `was` refers to this same field.
    e.sighting = seen;
    e.since = since;
}

void BlockedWatch::end_scan() {
    seen_.end_scan([](const Seen&) {});
}
