#include "why/blocked.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "why/procfs.h"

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
    for (Seen& s : seen_)
        s.now = false;
}

double BlockedWatch::observe(int pid, int tid, unsigned long long start_ticks, double voluntary,
                             double nonvoluntary) {
    auto key = [](const Seen& s) { return std::make_tuple(s.pid, s.tid); };
    const auto begin = seen_.begin(), old_end = seen_.begin() + static_cast<long>(old_);
    auto it =
        std::lower_bound(begin, old_end, std::make_tuple(pid, tid),
                         [&](const Seen& s, const std::tuple<int, int>& k) { return key(s) < k; });
    if (it != old_end && it->pid == pid && it->tid == tid) {
        it->now = true;
        if (it->start_ticks == start_ticks && it->voluntary == voluntary &&
            it->nonvoluntary == nonvoluntary)
            return now_ - it->since;
        *it = Seen{pid, tid, start_ticks, voluntary, nonvoluntary, now_, true};
        return -1;
    }
    seen_.push_back(Seen{pid, tid, start_ticks, voluntary, nonvoluntary, now_, true});
    return -1;
}

void BlockedWatch::end_scan() {
    seen_.erase(std::remove_if(seen_.begin(), seen_.end(), [](const Seen& s) { return !s.now; }),
                seen_.end());
    std::sort(seen_.begin(), seen_.end(), [](const Seen& a, const Seen& b) {
        return std::tie(a.pid, a.tid) < std::tie(b.pid, b.tid);
    });
    old_ = seen_.size();
}
