// bench/why: one scan of hangscope-why against the floor (list /proc, list each task folder,
// open, read and close each task's stat, nothing else) and against ps -eLo pid,tid,stat,wchan,
// side by side, with 2,500, 5,000 and 10,000 extra threads that the benchmark starts and ends
// itself, and a whole run of hangscope-why against the same floor; the heap allocations of one
// scan without and with tasks in state D; and the CPU time of `hangscope-why --watch 1` with
// 2,000 extra processes. Through all of it a FUSE mount of the benchmark's own hangs, with 20
// readers in state D (each with a request of its own: a signal came while they waited) and 20
// stat in state S waiting on it (needs root; without, it says so and goes on without them).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/task_load.h"
#include "support/dstate.h"
#include "proc/fuse_servers.h"
#include "proc/tasks.h"

namespace {

constexpr int kThreadsPerProcess = 250;
constexpr int kRounds = 15;
constexpr int kProcesses = 2000;
constexpr int kWatchSeconds = 20;
constexpr int kFuseWaiters = 20;
constexpr int kFuseReaders = 20;

double run_ps() {
    return timed_run({"ps", "-eLo", "pid,tid,stat,wchan"}, true, false);
}

pid_t start_sleeper() {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        for (;;)
            pause();
    }
    return pid;
}

int count_processes(int proc_fd) {
    const int list = openat(proc_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    alignas(dirent64) char dents[32768];
    int count = 0;
    each_number(list, dents, sizeof dents, [&](const char*) { ++count; });
    close(list);
    return count;
}

// A FUSE mount whose server never answers, in a mount namespace of the benchmark's own, with
// kFuseWaiters processes waiting in state S for the attributes of its root.
class HungMount {
  public:
    bool start(std::string* error) {
        char dir[] = "/tmp/bench-why.XXXXXX";
        if (!mkdtemp(dir)) return fail(error, "mkdtemp");
        point_ = dir;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            return fail(error, "a mount namespace of its own");
        mount("fusectl", "/sys/fs/fuse/connections", "fusectl", 0, nullptr); // may be there
        int out[2];
        if (pipe(out) != 0) return fail(error, "pipe");
        daemon_ = fork();
        if (daemon_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            execl(HS_DEADFS, HS_DEADFS, point_.c_str(), "bench:/hung", "benchdead",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buf[16] = "";
        const bool mounted = read(out[0], buf, sizeof buf - 1) > 0;
        close(out[0]);
        if (!mounted) return fail(error, "mounting " HS_DEADFS);
        for (int i = 0; i < kFuseWaiters; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                struct stat st;
                stat(point_.c_str(), &st);
                _exit(0);
            }
            waiters_.push_back(pid);
        }
        // Readers past the page cache, each waiting for its own answer; a signal whose
        // handler cannot run until the read ends leaves them in the killable wait, state D.
        const std::string direct = point_ + "/direct";
        for (int i = 0; i < kFuseReaders; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                struct sigaction ignore {};
                ignore.sa_handler = [](int) {};
                sigaction(SIGUSR1, &ignore, nullptr);
                const int fd = open(direct.c_str(), O_RDONLY);
                char buf[4096];
                if (fd >= 0 && read(fd, buf, sizeof buf) < 0) _exit(1);
                _exit(0);
            }
            readers_.push_back(pid);
        }
        for (pid_t pid : readers_) {
            for (int tries = 0; tries < 100 && state_of(pid) != 'S'; ++tries)
                usleep(20000);
            kill(pid, SIGUSR1);
        }
        for (pid_t pid : readers_)
            for (int tries = 0; tries < 100 && state_of(pid) != 'D'; ++tries)
                usleep(20000);
        minor_ = device_minor();
        return minor_ >= 0 || fail(error, "the mount's device");
    }
    // Aborts the connection (never a stat on the dead mount), reaps the waiters, unmounts.
    ~HungMount() {
        if (minor_ >= 0) {
            const std::string abort =
                "/sys/fs/fuse/connections/" + std::to_string(minor_) + "/abort";
            const int fd = open(abort.c_str(), O_WRONLY);
            if (fd >= 0) {
                if (write(fd, "1", 1) < 0) {
                }
                close(fd);
            }
        }
        stop_all(&waiters_);
        stop_all(&readers_);
        if (!point_.empty()) umount2(point_.c_str(), MNT_DETACH);
        if (daemon_ > 0) {
            kill(daemon_, SIGKILL);
            waitpid(daemon_, nullptr, 0);
        }
        if (!point_.empty()) rmdir(point_.c_str());
    }
    const std::vector<pid_t>& waiters() const { return waiters_; }
    const std::vector<pid_t>& readers() const { return readers_; }

  private:
    static char state_of(pid_t pid) {
        char path[64], line[1024];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
        FILE* f = std::fopen(path, "r");
        if (!f) return 0;
        const bool ok = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        const char* p = ok ? std::strrchr(line, ')') : nullptr;
        return p && p[1] ? p[2] : 0;
    }
    static bool fail(std::string* error, const char* what) {
        *error = std::string(what) + ": " + std::strerror(errno);
        return false;
    }
    // From mountinfo: the minor of the mount at point_.
    int device_minor() const {
        FILE* f = std::fopen("/proc/self/mountinfo", "r");
        if (!f) return -1;
        char line[4096];
        int minor = -1;
        while (minor < 0 && std::fgets(line, sizeof line, f)) {
            char dev[64], mp[4096];
            if (std::sscanf(line, "%*s %*s %63s %*s %4095s", dev, mp) == 2 && point_ == mp)
                minor = std::atoi(std::strchr(dev, ':') + 1);
        }
        std::fclose(f);
        return minor;
    }
    std::string point_;
    pid_t daemon_ = -1;
    std::vector<pid_t> waiters_, readers_;
    int minor_ = -1;
};

// How many of `pids` the scan lists in `state`.
int listed_in(const TaskScan& scan, const std::vector<pid_t>& pids, char state) {
    int n = 0;
    for (const StuckTask& t : scan.tasks)
        if (t.state == state && std::find(pids.begin(), pids.end(), t.pid) != pids.end()) ++n;
    return n;
}

// One whole run of hangscope-why, output thrown away.
double run_why() {
    return timed_run({HS_WHY}, false, false);
}

long allocations_of_one_scan(int proc_fd, const ScanSettings& settings) {
    TaskScan scan;
    const long before = g_allocations.load();
    scan_tasks(proc_fd, settings, &scan);
    return g_allocations.load() - before;
}

} // namespace

int main() {
    // The mount first: the threads and processes below then come after its waiters, as the
    // tasks that go on running on a machine come after a hang.
    HungMount hung;
    std::string hung_error;
    if (!hung.start(&hung_error))
        std::fprintf(stderr, "bench/why: no hung FUSE mount (%s): measuring without it\n",
                     hung_error.c_str());
    const int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return 1;
    // As hangscope-why scans: with the FUSE connections, which tell whether anything waits.
    ScanSettings settings;
    open_scan_folders(proc_fd, &settings);
    TaskScan scan;
    // Warm the caches once; the waiters count once they have waited a second.
    const double settled = now() + 1.5;
    while (now() < settled)
        usleep(100000);
    scan_tasks(proc_fd, settings, &scan);
    std::printf("FUSE waiters of the benchmark's hung mount: %zu in state S, listed: %d; %zu "
                "readers in state D, listed: %d\n",
                hung.waiters().size(), listed_in(scan, hung.waiters(), 'S'), hung.readers().size(),
                listed_in(scan, hung.readers(), 'D'));

    std::printf("%8s %7s %10s %10s %8s %9s %8s %8s %9s %13s\n", "extra", "tasks", "floor ms",
                "scan ms", "scan/fl", "run ms", "run/fl", "ps ms", "ps/scan", "scan us/task");
    std::vector<pid_t> groups;
    double last_ratio = 0, last_ps_ratio = 0, last_run_ratio = 0, servers_ratio = 0;
    for (int extra : {2500, 5000, 10000}) {
        while (static_cast<int>(groups.size()) * kThreadsPerProcess < extra) {
            const pid_t pid = start_threads(kThreadsPerProcess);
            if (pid < 0) {
                std::fprintf(stderr, "bench/why: cannot start %d threads\n", extra);
                stop_all(&groups);
                return 1;
            }
            groups.push_back(pid);
        }
        std::vector<double> floor_t, scan_t, ps_t, run_t, servers_t;
        int tasks = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Alternate the order so that drift of the machine hits both alike.
            for (int k = 0; k < 2; ++k) {
                if ((round + k) % 2 == 0) {
                    const double t0 = now();
                    tasks = floor_scan(proc_fd);
                    floor_t.push_back(now() - t0);
                } else {
                    const double t0 = now();
                    scan_tasks(proc_fd, settings, &scan);
                    scan_t.push_back(now() - t0);
                }
            }
            run_t.push_back(run_why());
            if (extra == 10000) {
                ps_t.push_back(run_ps());
                // The servers' part alone: every process's descriptors, kernel threads' too,
                // which a scan passes over by the stat it has read.
                std::vector<FuseConnection> connections = scan.fuse;
                const double t0 = now();
                read_fuse_servers(proc_fd, &connections);
                servers_t.push_back(now() - t0);
            }
        }
        const double f = median(floor_t), s = median(scan_t), w = median(run_t);
        const double p = ps_t.empty() ? 0 : median(ps_t);
        last_ratio = s / f;
        last_run_ratio = w / f;
        if (!servers_t.empty()) servers_ratio = median(servers_t) / f;
        if (p > 0) last_ps_ratio = p / s;
        std::printf("%8d %7d %10.2f %10.2f %8.3f %9.2f %8.3f %8s %9s %13.3f\n", extra, tasks,
                    f * 1e3, s * 1e3, s / f, w * 1e3, w / f,
                    p > 0 ? std::to_string(p * 1e3).substr(0, 7).c_str() : "-",
                    p > 0 ? std::to_string(p / s).substr(0, 5).c_str() : "-", s * 1e6 / tasks);
    }
    stop_all(&groups);
    std::printf("scan / floor at 10,000 extra threads: %.3f  (target <= 1.15)\n", last_ratio);
    std::printf("whole run of hangscope-why / floor at 10,000 extra threads: %.3f  (target <= "
                "1.15)\n",
                last_run_ratio);
    std::printf("the FUSE servers alone, with a listing of their own and kernel threads looked "
                "at too (more than a scan spends on them) / floor: %.3f\n",
                servers_ratio);
    std::printf("ps / scan at 10,000 extra threads:    %.2f  (target >= 3)\n", last_ps_ratio);

    std::printf("FUSE waiters listed by the last scan at 10,000: %d of %zu in state S, %d of %zu "
                "in state D\n",
                listed_in(scan, hung.waiters(), 'S'), hung.waiters().size(),
                listed_in(scan, hung.readers(), 'D'), hung.readers().size());
    const long plain = allocations_of_one_scan(proc_fd, settings);
    hs_test::DstateGroup stuck;
    std::string error;
    std::vector<std::string> names(50, "bench-why-d");
    long loaded = -1;
    if (stuck.start(names, &error)) loaded = allocations_of_one_scan(proc_fd, settings);
    stuck.stop();
    std::printf("heap allocations per scan: %ld with no extra task in D, %ld with 50 more in D\n",
                plain, loaded);

    // 2,000 processes of our own, whatever else the machine runs (its count is printed).
    std::vector<pid_t> sleepers;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = start_sleeper();
        if (pid > 0) sleepers.push_back(pid);
    }
    const int processes = count_processes(proc_fd);
    scan_tasks(proc_fd, settings, &scan);
    const double scan_ms = [&] {
        const double t0 = now();
        scan_tasks(proc_fd, settings, &scan);
        return (now() - t0) * 1e3;
    }();
    const WatchShare share = watch_cpu_share(HS_WHY, {}, kWatchSeconds);
    const size_t started = sleepers.size();
    stop_all(&sleepers);
    std::printf("hangscope-why --watch 1 with %zu extra processes (%d in all): %.2f %% of one "
                "core over %d s after its first two (target < 2 %%), %.2f %% from its start; "
                "one scan there: %.2f ms\n",
                started, processes, share.steady * 100, kWatchSeconds, share.whole * 100, scan_ms);
    return 0;
}
