// bench/why_walk: the walk in the kernel against the /proc walk, side by side in one run, in a
// pid namespace of the benchmark's own (its /proc and the task iterator see its tasks alone,
// whatever else the machine runs), with five tasks in state D and the extra threads it starts
// and ends itself: whole runs of hangscope-why at a few hundred to a few thousand tasks (where
// loading pays), at 30,000 extra threads against the /proc task-scan floor, the walk's cost per
// task in the kernel against an iterator that reads nothing, and the CPU share and resident
// memory of a watch at 10,000 tasks. Needs root.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/task_load.h"
#include "proc/fuse.h"
#include "proc/kernel_walk.h"
#include "proc/tasks.h"
#include "support/dead_mount.h"
#include "support/dstate.h"
#include "support/process.h"
#include "visit_tasks.skel.h"
#include "why/walk.h"

namespace {

constexpr int kRounds = 9;
constexpr int kThreadsPerProcess = 250;
constexpr int kExtraThreads = 30000;
constexpr int kWatchTasks = 10000;
constexpr int kWatchSeconds = 20;

// One whole run of hangscope-why with `args`, its output thrown away: its seconds.
double run_why(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {HS_WHY};
    argv.insert(argv.end(), args.begin(), args.end());
    return timed_run(argv, false, true);
}

// The medians of `variants` run in turn, kRounds times, the order turned each round so that
// drift of the machine hits all alike.
template <typename F> std::vector<double> side_by_side(size_t variants, F run_variant) {
    std::vector<std::vector<double>> times(variants);
    for (int round = 0; round < kRounds; ++round)
        for (size_t k = 0; k < variants; ++k) {
            const size_t v = (k + static_cast<size_t>(round)) % variants;
            times[v].push_back(run_variant(v));
        }
    std::vector<double> medians;
    for (auto& t : times)
        medians.push_back(median(t));
    return medians;
}

// The task iterator that reads nothing: one walk, in seconds, and the tasks it visited.
double visit_only(visit_tasks* visit, unsigned long long* seen) {
    visit->bss->tasks_seen = 0;
    const double t0 = now();
    const int fd = bpf_iter_create(bpf_link__fd(visit->links.visit_tasks));
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
    *seen = visit->bss->tasks_seen;
    return now() - t0;
}

// The open-coded walk that reads nothing, the same.
double visit_all(visit_tasks* visit, unsigned long long* seen) {
    visit->bss->tasks_seen = 0;
    bpf_test_run_opts run{};
    run.sz = sizeof run;
    const double t0 = now();
    bpf_prog_test_run_opts(bpf_program__fd(visit->progs.visit_all), &run);
    const double t1 = now();
    *seen = visit->bss->tasks_seen;
    return t1 - t0;
}

class Threads {
  public:
    ~Threads() { stop_all(&groups_); }
    // Extra threads until the tree holds `tasks` tasks; false when they cannot be started.
    bool grow_to(int proc_fd, int tasks) {
        for (int have = floor_scan(proc_fd); have < tasks; have = floor_scan(proc_fd)) {
            const pid_t pid = start_threads(std::min(kThreadsPerProcess, tasks - have));
            if (pid < 0) return false;
            groups_.push_back(pid);
        }
        return true;
    }

    // Fewer, until the tree holds at most `tasks`.
    void shrink_to(int proc_fd, int tasks) {
        while (!groups_.empty() && floor_scan(proc_fd) > tasks) {
            kill(groups_.back(), SIGKILL);
            waitpid(groups_.back(), nullptr, 0);
            groups_.pop_back();
        }
    }

  private:
    std::vector<pid_t> groups_;
};

// A FUSE mount whose server never answers, and kFuseWaiters processes waiting on it in state S
// for the attributes of its root: with requests waiting, the walk looks at every task asleep.
constexpr int kFuseWaiters = 5;
class HungMount {
  public:
    bool start(std::string* error) {
        *error = hs_test::dead_mount_unavailable();
        if (!error->empty()) return false;
        dir_ = std::make_unique<hs_test::TempDir>();
        dead_ = std::make_unique<hs_test::DeadMount>(dir_->path());
        if (!dead_->mounted()) {
            *error = "the dead file system did not mount";
            return false;
        }
        for (int i = 0; i < kFuseWaiters; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                struct stat st;
                stat(dead_->point().c_str(), &st);
                _exit(0);
            }
            waiters_.push_back(pid);
        }
        sleep(2); // the waiters count once they have waited a second
        return true;
    }
    // The connection aborted first: its waiters then end by themselves.
    ~HungMount() {
        if (dead_) dead_->end();
        stop_all(&waiters_);
    }

  private:
    std::unique_ptr<hs_test::TempDir> dir_;
    std::unique_ptr<hs_test::DeadMount> dead_;
    std::vector<pid_t> waiters_;
};

// Whole runs at the tasks there are now against the /proc task-scan floor, side by side.
void whole_runs(int proc_fd, int extra, const char* fuse) {
    const int tasks = floor_scan(proc_fd);
    const std::vector<double> m = side_by_side(4, [&](size_t v) {
        if (v == 0) {
            const double t0 = now();
            floor_scan(proc_fd);
            return now() - t0;
        }
        return run_why({"--walk", v == 1 ? "proc" : v == 2 ? "kernel" : "auto"});
    });
    std::printf("\n%d tasks (%d extra threads, 5 in state D), %s, medians of %d:\n"
                "  /proc task-scan floor       %8.2f ms\n"
                "  hangscope-why --walk proc   %8.2f ms  %.3f x the floor\n"
                "  hangscope-why --walk kernel %8.2f ms  %.3f x the floor  (target <= 0.25)\n"
                "  hangscope-why (auto)        %8.2f ms  %.3f x the floor\n",
                tasks, extra, fuse, kRounds, m[0] * 1e3, m[1] * 1e3, m[1] / m[0], m[2] * 1e3,
                m[2] / m[0], m[3] * 1e3, m[3] / m[0]);
}

// In this process: the load, walks, the iterator that reads nothing, and whole scans.
bool in_process(int proc_fd, const char* fuse) {
    std::string error;
    std::vector<std::unique_ptr<KernelWalk>> fresh;
    const std::vector<double> loads = side_by_side(1, [&](size_t) {
        const double t0 = now();
        fresh.push_back(KernelWalk::load(&error));
        return now() - t0;
    });
    fresh.push_back(KernelWalk::load(&error)); // one for each round of the first walks below
    for (const auto& w : fresh)
        if (!w) {
            std::fprintf(stderr, "bench/why_walk: %s\n", error.c_str());
            return false;
        }
    KernelWalk* walk = fresh[0].get();
    std::unique_ptr<KernelWalk> iterator = KernelWalk::load(&error, KernelWalk::Kind::iterator);
    if (!iterator) {
        std::fprintf(stderr, "bench/why_walk: %s\n", error.c_str());
        return false;
    }
    visit_tasks* visit = visit_tasks__open_and_load();
    if (!visit ||
        !(visit->links.visit_tasks = bpf_program__attach_iter(visit->progs.visit_tasks, nullptr))) {
        std::fprintf(stderr, "bench/why_walk: the visiting iterator did not load\n");
        return false;
    }
    ScanSettings listing, walked;
    open_scan_folders(proc_fd, &listing);
    walked = listing;
    walked.kernel_walk = walk;
    unsigned long long seen = 0, visited = 0;
    size_t next_fresh = 1;
    TaskScan scan;
    unsigned long long visited_all = 0, iterator_seen = 0;
    const std::vector<double> w = side_by_side(9, [&](size_t v) {
        double start = now();
        switch (v) {
        case 0:
            walk->walk(false);
            seen = walk->tasks_seen();
            break;
        case 1:
            walk->walk(true);
            break;
        case 2: // a program of its own that has seen no stack yet, as one run's
            if (next_fresh < fresh.size()) {
                KernelWalk* first = fresh[next_fresh++].get();
                start = now();
                first->walk(true);
            }
            break;
        case 3:
            return visit_only(visit, &visited);
        case 4:
            scan_tasks(proc_fd, walked, &scan);
            break;
        case 5:
            scan_tasks(proc_fd, listing, &scan);
            break;
        case 6:
            iterator->walk(false);
            iterator_seen = iterator->tasks_seen();
            break;
        case 7:
            iterator->walk(true);
            break;
        default:
            return visit_all(visit, &visited_all);
        }
        return now() - start;
    });
    // Reading nothing against the walk, each with the tasks out of the caches (after a /proc
    // task scan, as a watch's walk finds them) and in them (the same walk just before).
    const std::vector<double> c = side_by_side(4, [&](size_t v) {
        unsigned long long ignored = 0;
        if (v < 2)
            floor_scan(proc_fd);
        else if (v == 2)
            visit_all(visit, &ignored);
        else
            walk->walk(false);
        if (v % 2 == 0) return visit_all(visit, &ignored);
        const double start = now();
        walk->walk(false);
        return now() - start;
    });
    std::printf(
        "reading nothing against the walk (state D alone), a task:\n"
        "  out of the caches: nothing %6.1f ns, the walk %6.1f ns\n"
        "  in the caches:     nothing %6.1f ns, the walk %6.1f ns\n",
        c[0] * 1e9 / static_cast<double>(visited_all), c[1] * 1e9 / static_cast<double>(seen),
        c[2] * 1e9 / static_cast<double>(visited_all), c[3] * 1e9 / static_cast<double>(seen));
    visit_tasks__destroy(visit);
    const double n = static_cast<double>(seen);
    std::printf("in one process, %s, %llu tasks, medians of %d:\n"
                "  loading and attaching the walk   %8.2f ms\n"
                "  an open-coded walk that reads nothing %5.3f ms %6.1f ns a task (%llu visited)\n"
                "  one walk, state D alone          %8.3f ms  %6.1f ns a task\n"
                "  one walk looking at the tasks in S as well (FUSE requests waiting):\n"
                "    the first of a program         %8.3f ms  %6.1f ns a task\n"
                "    later ones (a watch)           %8.3f ms  %6.1f ns a task\n"
                "  a whole scan, walk in the kernel %8.3f ms\n"
                "  a whole scan, /proc listing      %8.3f ms  (%.1f x)\n"
                "  the task iterator instead (kernels before 6.7), one walk:\n"
                "    reading nothing                %8.3f ms  %6.1f ns a task (%llu visited)\n"
                "    state D alone                  %8.3f ms  %6.1f ns a task\n"
                "    the tasks in S as well, later  %8.3f ms  %6.1f ns a task\n",
                fuse, seen, kRounds, median(loads) * 1e3, w[8] * 1e3,
                w[8] * 1e9 / static_cast<double>(visited_all), visited_all, w[0] * 1e3,
                w[0] * 1e9 / n, w[2] * 1e3, w[2] * 1e9 / n, w[1] * 1e3, w[1] * 1e9 / n, w[4] * 1e3,
                w[5] * 1e3, w[5] / w[4], w[3] * 1e3, w[3] * 1e9 / static_cast<double>(visited),
                visited, w[6] * 1e3, w[6] * 1e9 / n, w[7] * 1e3, w[7] * 1e9 / n);
    return true;
}

void watch_share(int watched, const char* fuse) {
    const WatchShare proc_watch = watch_cpu_share(HS_WHY, {"--walk", "proc"}, kWatchSeconds);
    const WatchShare kernel_watch = watch_cpu_share(HS_WHY, {"--walk", "kernel"}, kWatchSeconds);
    std::printf("\nhangscope-why --watch 1 at %d tasks, %s, over %d s after its first two:\n"
                "  --walk proc   %.3f %% of one core, resident %ld kB, at most %ld kB\n"
                "  --walk kernel %.3f %% of one core, resident %ld kB, at most %ld kB  "
                "(targets < 0.5 %%, at most 1024 kB more)\n",
                watched, fuse, kWatchSeconds, proc_watch.steady * 100, proc_watch.resident_kb,
                proc_watch.peak_kb, kernel_watch.steady * 100, kernel_watch.resident_kb,
                kernel_watch.peak_kb);
}

// Whether any FUSE connection of the machine has requests waiting now.
const char* fuse_on_machine() {
    std::vector<FuseConnection> connections;
    const int dir = open("/sys/fs/fuse/connections", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool known = dir >= 0 && read_fuse_connections(dir, &connections);
    if (dir >= 0) close(dir);
    if (!known) return "FUSE connections unknown";
    for (const FuseConnection& c : connections)
        if (c.waiting > 0) return "FUSE requests waiting (other programs' mounts)";
    return "no FUSE request waiting";
}

int bench(int proc_fd) {
    hs_test::DstateGroup stuck;
    std::string error;
    if (!stuck.start(std::vector<std::string>(5, "bench-walk-d"), &error)) {
        std::fprintf(stderr, "bench/why_walk: %s\n", error.c_str());
        return 1;
    }
    Threads threads;
    const int base = floor_scan(proc_fd);
    std::printf("pid namespace of its own: %d tasks before the extra threads, 5 of them in "
                "state D\n\n",
                base);

    std::printf("whole runs of hangscope-why, medians of %d, %s (auto takes the walk in the "
                "kernel from %ld tasks on the machine, counted in all namespaces)\n",
                kRounds, fuse_on_machine(), kKernelWalkFrom);
    std::printf("%7s %10s %11s %9s %10s\n", "tasks", "proc ms", "kernel ms", "kern/proc",
                "auto ms");
    for (int tasks : {100, 200, 300, 600, 1000, 2000, 5000}) {
        if (!threads.grow_to(proc_fd, tasks)) return 1;
        const std::vector<const char*> walks[] = {
            {"--walk", "proc"}, {"--walk", "kernel"}, {"--walk", "auto"}};
        const std::vector<double> m = side_by_side(3, [&](size_t v) { return run_why(walks[v]); });
        std::printf("%7d %10.2f %11.2f %9.3f %10.2f\n", floor_scan(proc_fd), m[0] * 1e3, m[1] * 1e3,
                    m[1] / m[0], m[2] * 1e3);
    }

    if (!threads.grow_to(proc_fd, kWatchTasks)) return 1;
    watch_share(floor_scan(proc_fd), fuse_on_machine());
    if (!threads.grow_to(proc_fd, base + kExtraThreads)) return 1;
    whole_runs(proc_fd, floor_scan(proc_fd) - base, fuse_on_machine());
    std::printf("\n");
    if (!in_process(proc_fd, fuse_on_machine())) return 1;

    // The worst case: a hung FUSE mount of its own, so that requests wait throughout.
    HungMount hung;
    if (!hung.start(&error)) {
        std::printf("\nno hung FUSE mount (%s): no measures with FUSE requests waiting\n",
                    error.c_str());
        return 0;
    }
    const char* with_fuse = "FUSE requests waiting (a hung mount of its own)";
    whole_runs(proc_fd, floor_scan(proc_fd) - base - kFuseWaiters - 1, with_fuse);
    std::printf("\n");
    if (!in_process(proc_fd, with_fuse)) return 1;
    threads.shrink_to(proc_fd, kWatchTasks);
    watch_share(floor_scan(proc_fd), with_fuse);
    return 0;
}

// pid_max, raised for the extra threads where it is too low for them, put back when done.
class PidMax {
  public:
    explicit PidMax(long needed) {
        old_ = read_value();
        if (old_ > 0 && old_ < needed) raised_ = write_value(needed);
    }
    ~PidMax() {
        if (raised_) write_value(old_);
    }

  private:
    static long read_value() {
        FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r");
        long v = -1;
        if (f && std::fscanf(f, "%ld", &v) != 1) v = -1;
        if (f) std::fclose(f);
        return v;
    }
    static bool write_value(long v) {
        FILE* f = std::fopen("/proc/sys/kernel/pid_max", "w");
        if (!f) return false;
        const bool ok = std::fprintf(f, "%ld\n", v) > 0;
        return std::fclose(f) == 0 && ok;
    }
    long old_ = -1;
    bool raised_ = false;
};

} // namespace

int main() {
    setenv("HS_BINARY_DIR", HS_BINARY_DIR, 0); // where the dead file system is
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench/why_walk: needs root (the walk in the kernel and a pid "
                             "namespace of its own)\n");
        return 1;
    }
    const int machine = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    PidMax pid_max(floor_scan(machine) + kExtraThreads + 8192);
    close(machine);
    std::fflush(stdout);
    // The namespace's first process runs the benchmark; everything in it dies with it.
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("bench/why_walk: a pid namespace of its own");
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (mount("proc", "/proc", "proc", 0, nullptr) != 0) _exit(1);
        const int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int rc = bench(proc_fd);
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
