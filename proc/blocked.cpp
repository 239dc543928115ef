#include "proc/blocked.h"

#include <cstdio>

#include "proc/procfs.h"

namespace {

constexpr size_t kSchedSize = 8192;
constexpr size_t kStatusSize = 8192;

bool read_exec_start(int proc_fd, const char* path, double* ms) {
    char text[kSchedSize];
    return read_proc_once(proc_fd, path, text, sizeof text) > 0 &&
           field_number(text, "se.exec_start", ms);
}

} // namespace

bool scheduler_blocked(int proc_fd, const char* task_dir, double* seconds) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/sched", task_dir);
    double task_ms = 0, own_ms = 0;
    if (!read_exec_start(proc_fd, path, &task_ms) ||
        !read_exec_start(proc_fd, "thread-self/sched", &own_ms))
        return false;
    // Both clocks are the scheduler's; the per-CPU clocks may differ by a little.
    *seconds = own_ms > task_ms ? (own_ms - task_ms) / 1000.0 : 0.0;
    return true;
}

bool read_switches(int proc_fd, const char* task_dir, double* voluntary, double* nonvoluntary) {
    char path[64], text[kStatusSize];
    std::snprintf(path, sizeof path, "%s/status", task_dir);
    return read_proc_once(proc_fd, path, text, sizeof text) > 0 &&
           field_number(text, "voluntary_ctxt_switches", voluntary) &&
           field_number(text, "nonvoluntary_ctxt_switches", nonvoluntary);
}

void BlockedWatch::begin_scan(double now) {
    now_ = now;
    seen_.begin_scan();
}

double BlockedWatch::observe(int pid, int tid, unsigned long long start_ticks, double voluntary,
                             double nonvoluntary) {
    bool added = false;
    Seen& s = seen_.find_or_add(pid, tid, &added);
    if (!added && s.start_ticks == start_ticks && s.voluntary == voluntary &&
        s.nonvoluntary == nonvoluntary)
        return now_ - s.since;
    s = Seen{start_ticks, voluntary, nonvoluntary, now_};
    return -1;
}

void BlockedWatch::end_scan() {
    seen_.end_scan([](const Seen&) {});
}
