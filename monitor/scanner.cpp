#include "monitor/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "proc/stat.h"
#include "proc/tasks.h"
#include "proc/tree.h"
#include "proc/uptime.h"

namespace {

constexpr int kStatusSize = 128;
constexpr int kSummarySize = 256;

double age_of(unsigned long long start_ticks, double uptime, double ticks_per_second) {
    const double age = uptime - static_cast<double>(start_ticks) / ticks_per_second;
    return age < 0 ? 0 : age;
}

// How long a record has been stuck: blocked, or where the scheduler does not tell, its age.
double stuck_for(const dst_t& rec) {
    return rec.blocked >= 0 ? rec.blocked : rec.age;
}

// The wait channel as the window shows it: "?" where the kernel gave none or hid it.
void wchan_text(const StuckTask& task, char (&out)[64]) {
    std::memcpy(out, task.wchan_read ? task.wchan : "?", task.wchan_read ? sizeof out : 2);
}

// The processes of the scan's tasks in state D, in the order of the listing: the tasks of one
// process stand together. The longest-blocked task of each names its wait (the first where
// none is longer).
void processes_of(const TaskScan& scan, double uptime, std::vector<dst_t>* out) {
    const double ticks = stat_ticks_per_second();
    const StuckTask* waits = nullptr; // of the last process
    for (const StuckTask& t : scan.tasks) {
        if (t.state != 'D') continue;
        const bool known = t.blocked_seconds >= 0;
        if (out->empty() || out->back().pid != t.pid) {
            dst_t rec;
            rec.pid = t.pid;
            std::memcpy(rec.comm, t.process, sizeof rec.comm);
            rec.age = age_of(t.process_start_ticks, uptime, ticks);
            rec.threads = static_cast<int>(t.threads);
            rec.stuck = 0;
            out->push_back(rec);
            waits = &t;
        } else if (known && t.blocked_seconds > out->back().blocked) {
            waits = &t;
        }
        dst_t& rec = out->back();
        ++rec.stuck;
        if (known && t.blocked_seconds > rec.blocked) rec.blocked = t.blocked_seconds;
        wchan_text(*waits, rec.wchan);
    }
}

// The processes kept when more are stuck than the records hold: those stuck longest (ties
// to the lower pid), in the order of the listing.
void keep_longest_stuck(std::vector<dst_t>* found) {
    std::vector<size_t> order(found->size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto longer = [&](size_t a, size_t b) {
        const dst_t &x = (*found)[a], &y = (*found)[b];
        if (stuck_for(x) != stuck_for(y)) return stuck_for(x) > stuck_for(y);
        return x.pid < y.pid;
    };
    std::nth_element(order.begin(), order.begin() + kDstMax, order.end(), longer);
    order.resize(kDstMax);
    std::sort(order.begin(), order.end());
    std::vector<dst_t> kept;
    kept.reserve(order.size());
    for (const size_t i : order)
        kept.push_back((*found)[i]);
    found->swap(kept);
}

} // namespace

bool parse_stat(const char* text, size_t size, double uptime, double ticks_per_second, dst_t* rec) {
    ProcStat st;
    if (!parse_proc_stat(text, size, false, &st) || st.state != 'D') return false;
    rec->age = age_of(st.start_ticks, uptime, ticks_per_second);
    std::memcpy(rec->comm, st.comm, sizeof rec->comm);
    return true;
}

int scan_dstate_at(const char* root, dst_t* records, char* status, char* summary, int* total,
                   TaskScan* tasks) {
    summary[0] = '\0';
    if (total) *total = 0;
    const double uptime = read_uptime(root);
    if (uptime < 0) {
        std::snprintf(status, kStatusSize, "hangscope: cannot read /proc/uptime");
        return -1;
    }
    TaskScan own;
    TaskScan& scan = tasks ? *tasks : own;
    const int proc_fd = open_folder(root);
    bool scanned = false;
    if (proc_fd >= 0) {
        ScanSettings settings;
        open_scan_folders(proc_fd, &settings);
        // The window lists the processes in state D, read where the window has always read
        // them; the waiters for FUSE servers in state S are found too, for the band to count.
        settings.process_folders = true;
        // The devices behind the mounts, for the band to name a loop device's file.
        settings.sys_fd = open_sys_folder(proc_fd);
        scanned = scan_tasks(proc_fd, settings, &scan);
        for (const int fd : {settings.fuse_fd, settings.self_fd, settings.sys_fd})
            if (fd >= 0) close_folder(fd);
        close_folder(proc_fd);
    }
    if (!scanned) {
        std::snprintf(status, kStatusSize, "hangscope: cannot read /proc");
        return -1;
    }
    std::vector<dst_t> found;
    found.reserve(scan.tasks.size());
    processes_of(scan, uptime, &found);
    const int all = static_cast<int>(found.size());
    // The longest-stuck of all found; the first found wins a tie.
    const dst_t* best = nullptr;
    for (const dst_t& rec : found)
        if (!best || stuck_for(rec) > stuck_for(*best)) best = &rec;
    if (total) *total = all;
    std::snprintf(status, kStatusSize, "hangscope: %d process(es) in D-state now", all);
    if (all == 0) {
        std::snprintf(summary, kSummarySize,
                      "(none - no process is stuck in uninterruptible sleep)");
        return 0;
    }
    std::snprintf(summary, kSummarySize,
                  "%d process(es) in D-state; longest-stuck: pid %d (%s) %.1fs on %s", all,
                  best->pid, best->comm, stuck_for(*best), best->wchan);
    if (all > kDstMax) keep_longest_stuck(&found);
    std::copy(found.begin(), found.end(), records);
    return static_cast<int>(found.size());
}

int scan_dstate(dst_t* records, char* status, char* summary, int* total, TaskScan* tasks) {
    return scan_dstate_at("/proc", records, status, summary, total, tasks);
}

int scan_dstate(dst_t* records, char* status, char* summary) {
    return scan_dstate(records, status, summary, nullptr);
}
