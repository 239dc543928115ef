// hangscope-why: every task in state D, how long it has been blocked, the system call, file
// and mount it waits on; as a table, as JSON, and as metrics for node_exporter.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

#include "why/hang_story.h"
#include "why/options.h"
#include "why/output_json.h"
#include "why/output_prometheus.h"
#include "why/output_text.h"
#include "why/summary.h"
#include "proc/procfs.h"
#include "why/walk.h"
#include "proc/tasks.h"

namespace {

double monotonic_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Waits until `deadline` (monotonic seconds); true when a stop signal came first or came while
// the program scanned and wrote, when the signals are blocked: a deadline already past still
// takes the signal that is pending.
bool signalled_before(double deadline, const sigset_t& stop) {
    for (;;) {
        const double left = std::max(0.0, deadline - monotonic_now());
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(left);
        ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
        const int sig = sigtimedwait(&stop, nullptr, &ts);
        if (sig > 0) return true;
        if (left <= 0 || (errno != EINTR && errno != EAGAIN)) return false;
    }
}

// The descriptors this process has open.
size_t open_descriptors() {
    const int dir = open_folder("/proc/self/fd");
    if (dir < 0) return 0;
    alignas(8) char dents[4096];
    size_t n = 0;
    each_entry(dir, dents, sizeof dents, [&](const char* name) {
        if (name[0] != '.') ++n;
    });
    close_folder(dir);
    return n > 0 ? n - 1 : 0; // not the listing's own
}

// How many stat files (descriptors, two per task) a watch may keep open: as many as the hard
// limit allows, less those open already and a reserve for everything else the scan opens.
size_t open_files_to_keep(rlim_t* allowed) {
    rlimit limit{};
    *allowed = 0;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    *allowed = limit.rlim_cur;
    const rlim_t used = 64 + open_descriptors();
    return limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur - used) : 0;
}

// Prints one scan (in a text watch, with the story of its hangs); false when standard output
// cannot take it.
bool print_scan(const WhyOptions& options, const TaskScan& scan,
                const std::vector<MountLine>& mounts, HangStory* story) {
    if (options.json) {
        const std::string line = scan_json(scan, mounts, options.stack) + "\n";
        std::fputs(line.c_str(), stdout);
    } else {
        print_text(
            stdout, scan, mounts,
            TextSettings{options.stack, options.min_blocked, options.proc, scan_partial(scan)});
        if (options.watch > 0) {
            for (const std::string& line : story->update(scan))
                std::fprintf(stdout, "%s\n", line.c_str());
            std::fputs("\n", stdout);
        }
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

} // namespace

int main(int argc, char** argv) {
    WhyOptions options;
    switch (why_options_parse(argc, argv, &options)) {
    case 0:
        break;
    case 1:
        return 0;
    default:
        return 2;
    }
    const int proc_fd = open(options.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) {
        std::fprintf(stderr, "hangscope-why: cannot read %s: %s\n", options.proc.c_str(),
                     std::strerror(errno));
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stop, sig);
    if (options.watch > 0) sigprocmask(SIG_BLOCK, &stop, nullptr);

    // Tasks of other users that this user cannot see at all, or whose waits it cannot see.
    const int machine_proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool hidden_tasks = machine_proc >= 0 && proc_hides_tasks(machine_proc, proc_fd);
    if (hidden_tasks)
        std::fprintf(stderr,
                     "hangscope-why: %s is mounted with hidepid: the tasks of other users are "
                     "hidden from this user and not in this scan\n",
                     options.proc.c_str());
    bool told_hidden = false;

    BlockedWatch watch;
    rlim_t file_limit = 0;
    StatFiles stat_files(options.watch > 0 ? open_files_to_keep(&file_limit) : 0);
    bool told_limited = false;
    HangStory story;
    ScanSettings settings;
    settings.stack = options.stack;
    // The FUSE connections; and the /proc of another pid namespace has no thread-self for this
    // program: its own sched file is the machine's.
    open_scan_folders(proc_fd, &settings);
    // Without sysfs (a container may have none) no device is known: nothing else is missed.
    // A folder named on the command line must be there.
    settings.sys_fd = open_folder(options.sys.c_str());
    if (settings.sys_fd < 0 && options.sys != WhyOptions().sys) {
        std::fprintf(stderr, "hangscope-why: cannot read %s: %s\n", options.sys.c_str(),
                     std::strerror(errno));
        return 2;
    }
    // Loaded once, for every scan of a watch.
    std::string walk_error;
    const std::unique_ptr<KernelWalk> kernel_walk = choose_walk(options, proc_fd, &walk_error);
    if (!walk_error.empty()) {
        std::fprintf(stderr, "hangscope-why: --walk kernel: %s\n", walk_error.c_str());
        return kNoKernelWalk;
    }
    settings.kernel_walk = kernel_walk.get();
    if (options.watch > 0) {
        settings.watch = &watch;
        settings.stat_files = &stat_files;
    }
    TaskScan scan;
    double next = monotonic_now();
    for (bool first = true;; first = false) {
        if (!scan_tasks(proc_fd, settings, &scan)) {
            std::fprintf(stderr, "hangscope-why: cannot read %s: %s\n", options.proc.c_str(),
                         std::strerror(errno));
            return 2;
        }
        scan.hidepid = hidden_tasks;
        if (scan.processes == 0 && !scan.walked && first)
            std::fprintf(stderr, "hangscope-why: %s holds no process: not a /proc, nothing seen\n",
                         options.proc.c_str());
        keep_blocked_at_least(&scan, options.min_blocked);
        sort_tasks(&scan);
        const std::vector<MountLine> mounts = mount_lines(scan);
        if (scan.hidden > 0 && !told_hidden) {
            std::fprintf(stderr,
                         "hangscope-why: the kernel hides the wait channel of %d task(s) from "
                         "this user: tasks of other users waiting for a FUSE server are not seen "
                         "(run as root to see them)\n",
                         scan.hidden);
            told_hidden = true;
        }
        if (options.watch > 0 && stat_files.limited() && !told_limited) {
            std::fprintf(stderr,
                         "hangscope-why: the open-file limit (%llu) lets this watch keep %zu "
                         "files open; the other tasks' files are opened and closed at every "
                         "scan\n",
                         static_cast<unsigned long long>(file_limit), stat_files.kept_open());
            told_limited = true;
        }
        if (!print_scan(options, scan, mounts, &story)) {
            std::fprintf(stderr, "hangscope-why: cannot write standard output: %s\n",
                         std::strerror(errno));
            return 2;
        }
        std::string error;
        if (!options.prometheus.empty() &&
            !replace_file(options.prometheus, prometheus_text(scan, mounts), &error)) {
            std::fprintf(stderr, "hangscope-why: %s\n", error.c_str());
            // A watch keeps going through a passing failure, but not through a wrong path.
            if (first || options.watch <= 0) return 2;
        }
        if (options.watch <= 0) return !scan.tasks.empty() ? 1 : scan_partial(scan) ? 3 : 0;
        next += options.watch;
        if (next < monotonic_now()) next = monotonic_now(); // a slow scan: no catching up
        if (signalled_before(next, stop)) return 0;         // SIGINT, SIGTERM or SIGHUP
    }
}
