#include "monitor/scanner.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "monitor/scanner_system.h"
#include "proc/scheduler_clocks.h"
#include "proc/stat.h"

namespace {

constexpr int kStatusSize = 128;
constexpr int kSummarySize = 256;
constexpr int kPathSize = 300;
constexpr int kStatSize = 1024;

// Reads at most size-1 bytes of a file into `buf`, however the reads happen to split them,
// and terminates them with a NUL. With `whole`, reading stops as soon as the bytes read so
// far satisfy it, which saves the read that would only find the end of the file. Returns the
// number of bytes, or -1 when the file cannot be opened or read.
int read_file_at(const ScanTree& tree, const char* path, char* buf, int size,
                 bool (*whole)(const char*, size_t) = nullptr) {
    int fd = open_in_tree(tree, path);
    if (fd < 0) return -1;
    int len = 0;
    while (len < size - 1) {
        ssize_t n = read(fd, buf + len, static_cast<size_t>(size - 1 - len));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) len = -1;
        if (n <= 0) break;
        len += static_cast<int>(n);
        if (whole && whole(buf, static_cast<size_t>(len))) break;
    }
    close(fd);
    buf[len < 0 ? 0 : len] = '\0';
    return len;
}

// Seconds since boot; -1 when the file cannot be read or holds no finite number.
double read_uptime(const char* root) {
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/uptime", root);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    double uptime = -1;
    if (std::fscanf(f, "%lf", &uptime) != 1 || !std::isfinite(uptime)) uptime = -1;
    std::fclose(f);
    return uptime;
}

// A stat text is whole once it ends the line the kernel writes and holds every field read
// after its last ")": a name (15 bytes at most) cannot hold that many fields, so no later
// ")" can follow. Read in pieces (a pipe), it is read on until then.
bool stat_is_whole(const char* text, size_t size) {
    ProcStat st;
    return text[size - 1] == '\n' && parse_proc_stat(text, size, true, &st);
}

// The wait channel of the task in folder `dir` ("PID", or "PID/task/TID").
void read_wchan(const ScanTree& tree, const char* dir, dst_t* rec) {
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s/wchan", dir);
    if (read_file_at(tree, path, rec->wchan, sizeof rec->wchan) <= 0) {
        std::strcpy(rec->wchan, "?");
        return;
    }
    rec->wchan[std::strcspn(rec->wchan, "\r\n")] = '\0';
}

void fill_record(const ProcStat& st, double uptime, double ticks_per_second, dst_t* rec) {
    const double age = uptime - static_cast<double>(st.start_ticks) / ticks_per_second;
    rec->age = age < 0 ? 0 : age;
    std::memcpy(rec->comm, st.comm, sizeof rec->comm);
}

// The tasks of one process found in state D.
struct Stuck {
    int tasks = 0;
    double blocked = -1;    // the longest time blocked that the scheduler tells
    char wait_dir[64] = ""; // the folder of the task whose wait channel the record shows
};

// One more stuck task, in folder `dir`: the longest-blocked one names the wait.
void count_stuck(const ScanTree& tree, const char* dir, int cpu, Stuck* stuck) {
    double seconds = -1;
    const bool known = task_blocked(tree, dir, cpu, &seconds);
    if (stuck->tasks++ == 0 || (known && seconds > stuck->blocked))
        std::snprintf(stuck->wait_dir, sizeof stuck->wait_dir, "%s", dir);
    if (known && seconds > stuck->blocked) stuck->blocked = seconds;
}

// The threads other than the main one of process `pid`, from its task folder.
void count_stuck_threads(const ScanTree& tree, int pid, Stuck* stuck) {
    struct Walk {
        const ScanTree& tree;
        int pid;
        Stuck* stuck;
    } walk{tree, pid, stuck};
    list_tasks(
        tree, pid,
        [](const char* name, void* context) {
            const Walk& w = *static_cast<const Walk*>(context);
            int tid = 0;
            if (!proc_entry_pid(name, &tid) || tid == w.pid) return;
            char path[kPathSize], text[kStatSize];
            std::snprintf(path, sizeof path, "%d/task/%d/stat", w.pid, tid);
            const int size = read_file_at(w.tree, path, text, sizeof text, stat_is_whole);
            ProcStat st;
            if (size <= 0 || !parse_proc_stat(text, static_cast<size_t>(size), false, &st) ||
                st.state != 'D')
                return;
            std::snprintf(path, sizeof path, "%d/task/%d", w.pid, tid);
            count_stuck(w.tree, path, st.cpu, w.stuck);
        },
        &walk);
}

// How long a record has been stuck: blocked, or where the scheduler does not tell, its age.
double stuck_for(const dst_t& rec) {
    return rec.blocked >= 0 ? rec.blocked : rec.age;
}

} // namespace

bool parse_stat(const char* text, size_t size, double uptime, double ticks_per_second, dst_t* rec) {
    ProcStat st;
    if (!parse_proc_stat(text, size, false, &st) || st.state != 'D') return false;
    fill_record(st, uptime, ticks_per_second, rec);
    return true;
}

int scan_dstate_at(const char* root, dst_t* records, char* status, char* summary, int* total) {
    summary[0] = '\0';
    if (total) *total = 0;
    double uptime = read_uptime(root);
    if (uptime < 0) {
        std::snprintf(status, kStatusSize, "hangscope: cannot read /proc/uptime");
        return -1;
    }
    SchedulerClocks clocks;
    const ScanTree tree{root, opendir(root), &clocks};
    if (!tree.dir) {
        std::snprintf(status, kStatusSize, "hangscope: cannot read /proc");
        return -1;
    }
    const double ticks = stat_ticks_per_second();
    int count = 0, found = 0;
    dst_t best{}; // the longest-stuck of all found; the first found wins a tie
    char path[kPathSize];
    char text[kStatSize];
    while (dirent* entry = readdir(tree.dir)) {
        const char* name = entry->d_name;
        int pid = 0;
        if (!proc_entry_pid(name, &pid)) continue;
        std::snprintf(path, sizeof path, "%s/stat", name);
        const int size = read_file_at(tree, path, text, sizeof text, stat_is_whole);
        ProcStat st;
        if (size <= 0 || !parse_proc_stat(text, static_cast<size_t>(size), true, &st)) continue;
        // A process is stuck when any of its threads is; only one of several threads has a
        // task folder worth listing.
        Stuck stuck;
        if (st.state == 'D') count_stuck(tree, name, st.cpu, &stuck);
        if (st.threads > 1) count_stuck_threads(tree, pid, &stuck);
        if (stuck.tasks == 0) continue;
        dst_t rec;
        fill_record(st, uptime, ticks, &rec);
        rec.pid = pid;
        rec.blocked = stuck.blocked;
        rec.threads = st.threads > 1 ? static_cast<int>(st.threads) : 1;
        rec.stuck = stuck.tasks;
        const bool longest = found++ == 0 || stuck_for(rec) > stuck_for(best);
        // Past the records held, only a new longest-stuck needs its wait channel.
        if (count < kDstMax || longest) read_wchan(tree, stuck.wait_dir, &rec);
        if (count < kDstMax) records[count++] = rec;
        if (longest) best = rec;
    }
    closedir(tree.dir);
    if (total) *total = found;
    std::snprintf(status, kStatusSize, "hangscope: %d process(es) in D-state now", found);
    if (found == 0) {
        std::snprintf(summary, kSummarySize,
                      "(none - no process is stuck in uninterruptible sleep)");
        return 0;
    }
    std::snprintf(summary, kSummarySize,
                  "%d process(es) in D-state; longest-stuck: pid %d (%s) %.1fs on %s", found,
                  best.pid, best.comm, stuck_for(best), best.wchan);
    return count;
}

int scan_dstate(dst_t* records, char* status, char* summary, int* total) {
    return scan_dstate_at("/proc", records, status, summary, total);
}

int scan_dstate(dst_t* records, char* status, char* summary) {
    return scan_dstate(records, status, summary, nullptr);
}
