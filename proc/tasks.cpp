#include "proc/tasks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "proc/procfs.h"
#include "proc/stack.h"
#include "proc/stat.h"

namespace {

constexpr size_t kListSize = 32768; // getdents64 buffer of the /proc listing
constexpr size_t kTaskListSize = 8192;
constexpr size_t kStatSize = 1024;
constexpr size_t kWchanSize = 64;
constexpr size_t kSyscallSize = 256;
constexpr unsigned long kKernelThread = 0x00200000; // PF_KTHREAD in the flags of stat

double clock_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void read_wchan(int proc_fd, const char* task_dir, WhyTask* task) {
    char path[64], text[kWchanSize];
    join_path(path, task_dir, "wchan");
    if (read_proc_once(proc_fd, path, text, sizeof text) <= 0) return;
    text[std::strcspn(text, "\r\n")] = '\0';
    if (text[0]) std::memcpy(task->wchan, text, sizeof task->wchan);
}

void read_blocked(int proc_fd, const char* task_dir, BlockedWatch* watch, WhyTask* task) {
    double seconds = 0;
    if (scheduler_blocked(proc_fd, task_dir, &seconds)) {
        task->blocked_seconds = seconds;
        task->blocked_source = BlockedSource::scheduler;
        return;
    }
    double voluntary, nonvoluntary;
    if (!watch || !read_switches(proc_fd, task_dir, &voluntary, &nonvoluntary)) return;
    seconds = watch->observe(task->pid, task->tid, task->start_ticks, voluntary, nonvoluntary);
    if (seconds < 0) return;
    task->blocked_seconds = seconds;
    task->blocked_source = BlockedSource::observed;
}

// The mount of the task's file, found once per scan: mount ids are unique system-wide.
int mount_index(int proc_fd, const char* task_dir, long long mnt_id, WhyScan* scan) {
    for (size_t i = 0; i < scan->mounts.size(); ++i)
        if (scan->mounts[i].id == mnt_id) return static_cast<int>(i);
    WhyMount mount;
    if (!find_mount(proc_fd, task_dir, mnt_id, &mount)) return -1;
    scan->mounts.push_back(std::move(mount));
    return static_cast<int>(scan->mounts.size()) - 1;
}

void read_wait(int proc_fd, const char* task_dir, SyscallArch arch, WhyTask* task, WhyScan* scan) {
    if (task->kernel_thread) return;
    char path[64], text[kSyscallSize];
    join_path(path, task_dir, "syscall");
    if (read_proc_once(proc_fd, path, text, sizeof text) <= 0 ||
        !parse_syscall(text, &task->syscall))
        return;
    task->syscall_name = syscall_name(arch, task->syscall.nr);
    if (!task->syscall_name || !syscall_takes_fd(task->syscall_name)) return;
    // Descriptors are ints; the register may carry more.
    const unsigned int fd = static_cast<unsigned int>(task->syscall.arg0);
    if (fd > INT_MAX) return;
    long long mnt_id = -1;
    if (!read_fd_file(proc_fd, task_dir, static_cast<int>(fd), &task->file, &mnt_id)) return;
    task->fd = static_cast<int>(fd);
    if (mnt_id >= 0) task->mount = mount_index(proc_fd, task_dir, mnt_id, scan);
}

void add_task(int proc_fd, const ScanSettings& settings, int pid, const char* tid_name, int tid,
              const ProcStat& st, const ProcStat& process, WhyScan* scan) {
    scan->tasks.emplace_back();
    WhyTask& task = scan->tasks.back();
    task.pid = pid;
    task.tid = tid;
    std::memcpy(task.comm, st.comm, sizeof task.comm);
    std::memcpy(task.process, process.comm, sizeof task.process);
    task.start_ticks = st.start_ticks;
    task.kernel_thread = (st.flags & kKernelThread) != 0;
    char task_dir[48], pid_name[16];
    std::snprintf(pid_name, sizeof pid_name, "%d", pid);
    join_path(task_dir, pid_name, "task", tid_name);
    // The scheduler's record first: it is the figure that ages while the others are read.
    read_blocked(proc_fd, task_dir, settings.watch, &task);
    read_wchan(proc_fd, task_dir, &task);
    read_wait(proc_fd, task_dir, settings.arch, &task, scan);
    if (settings.stack) {
        task.stack_read = read_stack(proc_fd, task_dir, &task.stack);
        task.stack_errno = task.stack_read ? 0 : errno;
    }
}

// The stat of the task in folder `name` under dir_fd (tid 0: the process's own), parsed; false
// when it is gone or does not parse. In a watch, a task that has not run since it was seen
// asleep is not read again: it keeps the state and thread count of that scan.
bool read_stat(const ScanSettings& settings, int dir_fd, const char* name, int pid, int tid,
               ProcStat* st) {
    char line[kStatSize];
    ssize_t len;
    if (settings.stat_files) {
        bool asleep = false;
        long threads = 0;
        len =
            settings.stat_files->read(dir_fd, name, pid, tid, line, sizeof line, &asleep, &threads);
        if (asleep) {
            st->state = 'S';
            st->threads = threads;
            return true;
        }
    } else {
        char path[32];
        join_path(path, name, "stat");
        len = read_proc_once(dir_fd, path, line, sizeof line);
    }
    if (len <= 0 || !parse_proc_stat(line, static_cast<size_t>(len), tid == 0, st)) return false;
    if (settings.stat_files) settings.stat_files->remember(st->state, st->threads);
    return true;
}

// The tasks of a process with more than one thread, from its task folder.
void scan_threads(int proc_fd, const ScanSettings& settings, int pid, const char* pid_name,
                  const ProcStat& process, WhyScan* scan) {
    char path[32];
    join_path(path, pid_name, "task");
    const int dir = openat(proc_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(dirent64) char dents[kTaskListSize];
    for (;;) {
        const ssize_t n = getdents64(dir, dents, sizeof dents);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(dents + off);
            off += e->d_reclen;
            int tid;
            if (!proc_entry_pid(e->d_name, &tid)) continue;
            ProcStat st;
            if (tid == pid)
                st = process; // the main thread's stat is the one already read
            else if (!read_stat(settings, dir, e->d_name, pid, tid, &st))
                continue;
            if (st.state == 'D')
                add_task(proc_fd, settings, pid, e->d_name, tid, st, process, scan);
        }
    }
    close(dir);
}

void scan_process(int proc_fd, const ScanSettings& settings, int pid, const char* pid_name,
                  WhyScan* scan) {
    ProcStat st;
    if (!read_stat(settings, proc_fd, pid_name, pid, 0, &st)) return;
    // A process of one thread is that thread: its task folder need not be listed.
    if (st.threads > 1)
        scan_threads(proc_fd, settings, pid, pid_name, st, scan);
    else if (st.state == 'D')
        add_task(proc_fd, settings, pid, pid_name, pid, st, st, scan);
}

} // namespace

bool scan_tasks(int proc_fd, const ScanSettings& settings, WhyScan* scan) {
    scan->tasks.clear();
    scan->mounts.clear();
    scan->wall_time = clock_seconds(CLOCK_REALTIME);
    scan->monotonic = clock_seconds(CLOCK_MONOTONIC);
    if (settings.watch) settings.watch->begin_scan(scan->monotonic);
    if (settings.stat_files) settings.stat_files->begin_scan();
    // A descriptor of its own per scan, so that every listing starts at the beginning.
    const int list = openat(proc_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0) return false;
    alignas(dirent64) char dents[kListSize];
    bool ok = true;
    for (bool first = true;; first = false) {
        const ssize_t n = getdents64(list, dents, sizeof dents);
        if (n < 0 && first) ok = false;
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(dents + off);
            off += e->d_reclen;
            int pid;
            if (proc_entry_pid(e->d_name, &pid))
                scan_process(proc_fd, settings, pid, e->d_name, scan);
        }
    }
    const int saved = errno;
    close(list);
    errno = saved;
    if (settings.watch) settings.watch->end_scan();
    if (settings.stat_files) settings.stat_files->end_scan();
    scan->duration = clock_seconds(CLOCK_MONOTONIC) - scan->monotonic;
    return ok;
}

void scan_process_tasks(int proc_fd, const ScanSettings& settings, int pid, WhyScan* scan) {
    char pid_name[16];
    std::snprintf(pid_name, sizeof pid_name, "%d", pid);
    scan_process(proc_fd, settings, pid, pid_name, scan);
}
