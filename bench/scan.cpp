// bench/scan: the scanner on the live /proc against a floor loop (list /proc, open, read and
// close each process's stat, and each other thread's of a process of several, nothing else) and
// against running ps as a whole process, with 2000 extra sleeping processes and 50 stuck ones of
// its own in the table; and the window's refresh (the scan with the details of every stuck
// process) against the scan alone. Prints the ratios, from rounds that run floor, scan and
// refresh side by side, and the heap allocations of one scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/alloc_count.h"
#include "monitor/details.h"
#include "monitor/scanner.h"
#include "support/dstate.h"

extern char** environ;

namespace {

constexpr int kSleepers = 2000;
constexpr int kStuck = 50;
constexpr int kRounds = 61;

// Field 20 of a stat line (the thread count): the 18th after the ")" that ends the name.
long stat_threads(const char* line, ssize_t len) {
    const char* end = line + len;
    const char* p = static_cast<const char*>(memrchr(line, ')', static_cast<size_t>(len)));
    for (int spaces = 0; p && spaces < 18; ++spaces)
        p = static_cast<const char*>(std::memchr(p + 1, ' ', static_cast<size_t>(end - p - 1)));
    return p ? std::strtol(p + 1, nullptr, 10) : 0;
}

// Every thread's stat but the main one's, from the task folder of process `name`.
void read_thread_stats(int fd_dir, const char* name, char* line, size_t size) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/task", name);
    const int fd = openat(fd_dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* tasks = fdopendir(fd);
    if (!tasks) {
        close(fd);
        return;
    }
    while (dirent* t = readdir(tasks)) {
        if (t->d_name[0] < '1' || t->d_name[0] > '9' || std::strcmp(t->d_name, name) == 0) continue;
        std::snprintf(path, sizeof path, "%s/task/%s/stat", name, t->d_name);
        const int stat = openat(fd_dir, path, O_RDONLY | O_CLOEXEC);
        if (stat < 0) continue;
        if (read(stat, line, size) < 0) line[0] = 0;
        close(stat);
    }
    closedir(tasks);
}

// The least a scan of /proc can cost: every numeric entry's stat opened, read, closed, and
// for a process of several threads the stat of each of its other threads too.
int floor_loop() {
    DIR* dir = opendir("/proc");
    if (!dir) return -1;
    int fd_dir = dirfd(dir), entries = 0;
    char path[300], line[1024];
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        size_t n = std::strlen(e->d_name);
        std::memcpy(path, e->d_name, n);
        std::memcpy(path + n, "/stat", 6);
        int fd = openat(fd_dir, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t len = read(fd, line, sizeof line - 1);
        close(fd);
        if (len <= 0) continue;
        ++entries;
        if (stat_threads(line, len) > 1) read_thread_stats(fd_dir, e->d_name, line, sizeof line);
    }
    closedir(dir);
    return entries;
}

void run_ps() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("ps"), const_cast<char*>("-eo"),
                    const_cast<char*>("pid,stat,wchan,comm"), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

void BM_floor(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(floor_loop());
}

void BM_scan(benchmark::State& state) {
    static dst_t records[kDstMax];
    char status[128], summary[256];
    for (auto _ : state)
        benchmark::DoNotOptimize(scan_dstate(records, status, summary));
}

// What a refresh of the window reads: the scan, and the details of its records from it.
void BM_refresh(benchmark::State& state) {
    static dst_t records[kDstMax];
    char status[128], summary[256];
    for (auto _ : state) {
        int total = 0;
        TaskScan tasks;
        const int count = scan_dstate(records, status, summary, &total, &tasks);
        benchmark::DoNotOptimize(read_details(records, count, std::move(tasks)));
    }
}

void BM_ps(benchmark::State& state) {
    for (auto _ : state)
        run_ps();
}

BENCHMARK(BM_floor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_refresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ps)->UseRealTime()->Unit(benchmark::kMillisecond);

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Floor, scan and refresh one after another in each round, in an order that turns from round
// to round, so that what else the machine does hits all three alike: their medians in ms.
struct SideBySide {
    double floor = 0, scan = 0, refresh = 0;
};

SideBySide side_by_side(int rounds) {
    static dst_t records[kDstMax];
    char status[128], summary[256];
    std::vector<double> times[3];
    const auto one = [&](int which) {
        const double t0 = now();
        if (which == 0) {
            benchmark::DoNotOptimize(floor_loop());
        } else if (which == 1) {
            benchmark::DoNotOptimize(scan_dstate(records, status, summary));
        } else {
            int total = 0;
            TaskScan tasks;
            const int count = scan_dstate(records, status, summary, &total, &tasks);
            benchmark::DoNotOptimize(read_details(records, count, std::move(tasks)));
        }
        times[which].push_back((now() - t0) * 1e3);
    };
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 3; ++k)
            one((round + k) % 3);
    return {median_of(times[0]), median_of(times[1]), median_of(times[2])};
}

// Children that sleep until killed; they die with the benchmark if it dies first.
std::vector<pid_t> start_sleepers(int n) {
    std::vector<pid_t> pids;
    pid_t self = getpid();
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != self) _exit(0);
            for (;;)
                pause();
        }
        if (pid < 0) break;
        pids.push_back(pid);
    }
    return pids;
}

void stop_sleepers(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
}

long allocations_per_scan() {
    static dst_t records[kDstMax];
    char status[128], summary[256];
    scan_dstate(records, status, summary); // anything done once per process happens here
    long before = g_allocations.load();
    scan_dstate(records, status, summary);
    return g_allocations.load() - before;
}

// Keeps the time per iteration of every repetition, by benchmark.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) {
        std::vector<double>& t = times_[name];
        if (t.empty()) return 0;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

  private:
    std::map<std::string, std::vector<double>> times_;
};

} // namespace

int main(int argc, char** argv) {
    hs_test::DstateGroup stuck;
    std::string error;
    if (!stuck.start(std::vector<std::string>(kStuck, "hs-bench-stuck"), &error)) {
        std::fprintf(stderr, "bench/scan: %s\n", error.c_str());
        return 1;
    }
    long allocs_plain = allocations_per_scan();
    std::vector<pid_t> sleepers = start_sleepers(kSleepers);
    long allocs_loaded = allocations_per_scan();
    int entries = floor_loop();

    // Repeated runs in random order, so that drift of the machine hits all three alike;
    // flags given on the command line come later and win.
    std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int args_count = static_cast<int>(args.size());
    benchmark::Initialize(&args_count, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    const SideBySide side = side_by_side(kRounds);
    stop_sleepers(sleepers);
    stuck.stop();

    double floor = collector.median("BM_floor"), scan = collector.median("BM_scan"),
           refresh = collector.median("BM_refresh"), ps = collector.median("BM_ps");
    std::printf("\n/proc entries read: %d (%zu extra sleeping processes, %d stuck)\n", entries,
                sleepers.size(), kStuck);
    std::printf("median per run: floor %.2f ms, scan %.2f ms, refresh %.2f ms, ps %.1f ms\n", floor,
                scan, refresh, ps);
    std::printf("side by side, median of %d rounds: floor %.2f ms, scan %.2f ms, refresh %.2f "
                "ms\n",
                kRounds, side.floor, side.scan, side.refresh);
    if (side.floor > 0 && side.scan > 0)
        std::printf("scan / floor: %.3f  (target <= 1.10)\n", side.scan / side.floor);
    if (side.scan > 0 && side.refresh > 0)
        std::printf("refresh / scan: %.3f  (target <= 1.05)\n", side.refresh / side.scan);
    if (scan > 0 && ps > 0) std::printf("ps / scan:    %.1f  (target >= 6)\n", ps / scan);
    std::printf("heap allocations per scan: %ld with the extra processes, %ld without\n",
                allocs_loaded, allocs_plain);
    return static_cast<int>(sleepers.size()) == kSleepers ? 0 : 1;
}
