#pragma once
// What the benchmarks of hangscope-why's scan share: the least a scan of every task through
// /proc can cost, and the extra threads they start and end themselves.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

inline double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// getdents64 of a folder open at `dir`, calling `each` with every name that is all digits.
template <typename F> inline void each_number(int dir, char* buf, size_t size, F each) {
    for (;;) {
        const ssize_t n = getdents64(dir, buf, size);
        if (n <= 0) return;
        for (ssize_t off = 0; off < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(buf + off);
            off += e->d_reclen;
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') each(e->d_name);
        }
    }
}

// The least a scan of every task can cost. Returns the number of stat files read.
inline int floor_scan(int proc_fd) {
    int read_count = 0;
    const int list = openat(proc_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    alignas(dirent64) char dents[32768];
    alignas(dirent64) char task_dents[8192];
    char path[300], line[1024];
    each_number(list, dents, sizeof dents, [&](const char* pid) {
        std::snprintf(path, sizeof path, "%s/task", pid);
        const int task_dir = openat(proc_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (task_dir < 0) return;
        each_number(task_dir, task_dents, sizeof task_dents, [&](const char* tid) {
            std::snprintf(path, sizeof path, "%s/stat", tid);
            const int fd = openat(task_dir, path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            if (read(fd, line, sizeof line - 1) > 0) ++read_count;
            close(fd);
        });
        close(task_dir);
    });
    close(list);
    return read_count;
}

// A process of `threads` threads that sleep until it is killed (and it dies with us).
inline pid_t start_threads(int threads) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        int started = 0;
        for (; started < threads; ++started) {
            pthread_t t;
            if (pthread_create(
                    &t, &attr,
                    [](void*) -> void* {
                        for (;;)
                            pause();
                    },
                    nullptr) != 0)
                break;
        }
        if (write(ready[1], &started, sizeof started) < 0) _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    int started = 0;
    if (pid > 0 && read(ready[0], &started, sizeof started) != sizeof started) started = 0;
    close(ready[0]);
    if (pid > 0 && started != threads) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

inline void stop_all(std::vector<pid_t>* pids) {
    for (pid_t pid : *pids)
        kill(pid, SIGKILL);
    for (pid_t pid : *pids)
        waitpid(pid, nullptr, 0);
    pids->clear();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The CPU time a process has used so far, from its stat (utime and stime, fields 14 and 15).
inline double cpu_seconds(pid_t pid) {
    char path[64], line[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    const bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* p = ok ? std::strrchr(line, ')') : nullptr;
    unsigned long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                          &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A figure in kB of a process's status (VmRSS: resident now, VmHWM: its peak since its exec);
// -1 when unreadable.
inline long status_kb(pid_t pid, const char* field) {
    char path[64], line[256];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    long kb = -1;
    const size_t len = std::strlen(field);
    while (kb < 0 && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, len) != 0 || line[len] != ':' ||
            std::sscanf(line + len + 1, "%ld", &kb) != 1)
            kb = -1;
    std::fclose(f);
    return kb;
}

// Starts `argv` (looked up in PATH with `search`) with its standard output, and with `quiet`
// its standard error too, thrown away; its pid, or -1.
inline pid_t spawn_quietly(const std::vector<const char*>& args, bool search, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = search
                            ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                            : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Seconds of one whole run of `args` (looked up in PATH with `search`), its standard output,
// and with `quiet` its standard error, thrown away.
inline double timed_run(const std::vector<const char*>& args, bool search, bool quiet) {
    const double start = now();
    const pid_t pid = spawn_quietly(args, search, quiet);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return now() - start;
}

struct WatchShare {
    double whole = -1;     // from start to end, with the first scans that open every file
    double steady = -1;    // after the first two seconds
    long resident_kb = -1; // at the end
    long peak_kb = -1;     // the most it was resident, its start included
};

// CPU time over wall time of `hangscope-why --watch 1` and `extra` arguments, over `seconds`
// after its first two.
inline WatchShare watch_cpu_share(const char* why, std::vector<const char*> extra, int seconds) {
    WatchShare share;
    std::vector<const char*> argv = {why, "--watch", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const double start = now();
    const pid_t pid = spawn_quietly(argv, false, false);
    if (pid < 0) return share;
    sleep(2);
    const double cpu0 = cpu_seconds(pid), t0 = now();
    sleep(static_cast<unsigned>(seconds));
    const double cpu1 = cpu_seconds(pid), t1 = now();
    share.resident_kb = status_kb(pid, "VmRSS");
    share.peak_kb = status_kb(pid, "VmHWM");
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    share.whole = cpu / (now() - start);
    if (cpu0 >= 0 && cpu1 >= 0) share.steady = (cpu1 - cpu0) / (t1 - t0);
    return share;
}
