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

#include "why/options.h"
#include "why/output_json.h"
#include "why/output_prometheus.h"
#include "why/output_text.h"
#include "why/summary.h"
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

// How many stat files a watch may keep open: as many as the hard limit allows, less a reserve
// for everything else the scan opens.
size_t open_files_to_keep() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    constexpr rlim_t kReserve = 64;
    return limit.rlim_cur > kReserve ? static_cast<size_t>(limit.rlim_cur - kReserve) : 0;
}

// Prints one scan; false when standard output cannot take it.
bool print_scan(const WhyOptions& options, const TaskScan& scan,
                const std::vector<MountLine>& mounts) {
    if (options.json) {
        const std::string line = scan_json(scan, mounts, options.stack) + "\n";
        std::fputs(line.c_str(), stdout);
    } else {
        print_text(
            stdout, scan, mounts,
            TextSettings{options.stack, options.min_blocked, options.proc, scan_partial(scan)});
        if (options.watch > 0) std::fputs("\n", stdout);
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
    StatFiles stat_files(options.watch > 0 ? open_files_to_keep() : 0);
    ScanSettings settings;
    settings.stack = options.stack;
    // The FUSE connections; and the /proc of another pid namespace has no thread-self for this
    // program: its own sched file is the machine's.
    open_scan_folders(proc_fd, &settings);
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
        if (scan.processes == 0 && first)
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
        if (!print_scan(options, scan, mounts)) {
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
