#include "proc/tasks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "proc/fuse_mounts.h"
#include "proc/fuse_servers.h"
#include "proc/kernel_threads.h"
#include "proc/procfs.h"
#include "proc/stack.h"
#include "proc/stat.h"

namespace {

constexpr size_t kListSize = 32768; // getdents64 buffer of the /proc listing
constexpr size_t kTaskListSize = 8192;
constexpr size_t kStatSize = 1024;
constexpr size_t kWchanSize = 64;
constexpr size_t kSyscallSize = 256;
constexpr size_t kAuxvSize = 1024;
constexpr unsigned long kKernelThread = 0x00200000; // PF_KTHREAD in the flags of stat

double clock_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool whole_at_once(const char*, size_t) {
    return true;
}

// The wait channel into task->wchan. The kernel writes "0" for none (a task that runs), and
// for a reader who may not know: hidden, then, as its syscall file is.
void read_wchan(int proc_fd, const char* task_dir, StuckTask* task, TaskScan* scan) {
    char path[64], text[kWchanSize];
    join_path(path, task_dir, "wchan");
    if (read_proc_whole(proc_fd, path, text, sizeof text, scan->procfs ? whole_at_once : nullptr) <=
        0)
        return;
    text[std::strcspn(text, "\r\n")] = '\0';
    if (std::strcmp(text, "0") == 0) {
        join_path(path, task_dir, "syscall");
        const int fd = open_file_at(proc_fd, path);
        if (fd >= 0) {
            close(fd);
        } else if (errno == EACCES || errno == EPERM) {
            task->wchan_hidden = true;
            ++scan->hidden;
        }
        return;
    }
    std::memcpy(task->wchan, text, sizeof task->wchan);
    task->wchan_read = true;
}

// A stat text is whole once it ends the line the kernel writes and holds every field read
// after its last ")": a name (15 bytes at most) cannot hold that many fields, so no later
// ")" can follow.
bool stat_is_whole(const char* text, size_t size) {
    ProcStat st;
    return text[size - 1] == '\n' && parse_proc_stat(text, size, true, &st);
}

// The mount of the task's file, found once per scan: mount ids are unique system-wide.
int mount_index(int proc_fd, const char* task_dir, long long mnt_id, TaskScan* scan) {
    for (size_t i = 0; i < scan->mounts.size(); ++i)
        if (scan->mounts[i].id == mnt_id) return static_cast<int>(i);
    MountEntry mount;
    if (!find_mount(proc_fd, task_dir, mnt_id, &mount)) return -1;
    scan->mounts.push_back(std::move(mount));
    return static_cast<int>(scan->mounts.size()) - 1;
}

// The call table of the task: a 32-bit task on a 64-bit kernel makes the calls of its 32-bit
// architecture. The word size comes from the layout of its auxiliary vector (pairs of 4-byte
// or of 8-byte words, ending in a pair of zeros and maybe more zeros, with AT_PAGESZ among
// them), which the kernel
// keeps apart from the task's memory; unreadable, the task counts as native.
SyscallArch task_arch(int proc_fd, const char* task_dir, SyscallArch native) {
    if (native == SyscallArch::other) return native;
    char path[64];
    unsigned char auxv[kAuxvSize];
    join_path(path, task_dir, "auxv");
    const ssize_t n = read_proc_once(proc_fd, path, reinterpret_cast<char*>(auxv), sizeof auxv);
    if (n <= 0) return native;
    auto laid_out_in = [&](size_t word) {
        if (static_cast<size_t>(n) % (2 * word) != 0) return false;
        auto at = [&](size_t i) {
            unsigned long long v = 0;
            std::memcpy(&v, auxv + i * word, word); // little-endian: both architectures are
            return v;
        };
        const size_t pairs = static_cast<size_t>(n) / (2 * word);
        bool page_size = false;
        for (size_t i = 0; i < pairs; ++i) {
            const unsigned long long type = at(2 * i);
            if (type == 0) // AT_NULL; the kernel may give zeros after it
                return page_size && std::all_of(auxv + 2 * i * word, auxv + n,
                                                [](unsigned char c) { return c == 0; });
            if (type >= 256) return false;
            if (type == 6 && at(2 * i + 1) != 0) page_size = true; // AT_PAGESZ
        }
        return false;
    };
    if (laid_out_in(8)) return native;
    if (laid_out_in(4)) return compat_syscall_arch(native);
    return SyscallArch::other; // neither: no table can be trusted
}

void read_wait(int proc_fd, const char* task_dir, SyscallArch native, StuckTask* task,
               TaskScan* scan) {
    if (task->kernel_thread) return;
    char path[64], text[kSyscallSize];
    join_path(path, task_dir, "syscall");
    if (read_proc_once(proc_fd, path, text, sizeof text) <= 0 ||
        !parse_syscall(text, &task->syscall))
        return;
    if (task->syscall.nr < 0) return;
    // A task of 32-bit words has no address above 4 GiB: one there is native, its auxiliary
    // vector need not be read.
    const unsigned long long kLow = 0xffffffffULL;
    const bool native_for_sure =
        task->syscall.pointers && (task->syscall.sp > kLow || task->syscall.pc > kLow);
    task->syscall_name = syscall_name(
        native_for_sure ? native : task_arch(proc_fd, task_dir, native), task->syscall.nr);
    if (task->syscall_name && std::strcmp(task->syscall_name, "sync") == 0) {
        task->mount_from = MountFrom::all;
        return;
    }
    CallFile call;
    if (!task->syscall_name ||
        !syscall_file(task->syscall_name, task->syscall.args, task->syscall.nargs, &call))
        return;
    long long mnt_id = -1;
    if (!read_fd_file(proc_fd, task_dir, call.fd, &task->file, &mnt_id)) return;
    task->fd = call.fd;
    if (mnt_id < 0) return;
    task->mount = mount_index(proc_fd, task_dir, mnt_id, scan);
    if (task->mount >= 0) task->mount_from = call.dir ? MountFrom::dirfd : MountFrom::fd;
}

// What a watch makes of the blocked time, from what it saw of the task before.
void settle_blocked(int proc_fd, const char* task_dir, BlockedWatch* watch, StuckTask* task) {
    Sighting seen;
    seen.start_ticks = task->start_ticks;
    // The same call at the same place: a page fault (no call) is not one.
    seen.syscall = task->syscall.known && task->syscall.nr >= 0 ? task->syscall.line : 0;
    if (task->blocked_source != BlockedSource::scheduler)
        seen.switches_known = read_switches(proc_fd, task_dir, &seen.voluntary, &seen.nonvoluntary);
    watch->settle(task->pid, task->tid, seen, &task->blocked_seconds, &task->blocked_source);
}

// Adds the task, and reads what it waits on; `wchan` when the caller has read it already.
StuckTask& add_task(int proc_fd, const ScanSettings& settings, int pid, const char* tid_name,
                    int tid, const ProcStat& st, const ProcStat& process, const char* wchan,
                    TaskScan* scan) {
    scan->tasks.emplace_back();
    StuckTask& task = scan->tasks.back();
    task.pid = pid;
    task.tid = tid;
    task.state = st.state;
    std::memcpy(task.comm, st.comm, sizeof task.comm);
    std::memcpy(task.process, process.comm, sizeof task.process);
    task.start_ticks = st.start_ticks;
    task.process_start_ticks = process.start_ticks;
    task.threads = process.threads > 1 ? process.threads : 1;
    task.kernel_thread = (st.flags & kKernelThread) != 0;
    char task_dir[48], pid_name[16];
    std::snprintf(pid_name, sizeof pid_name, "%d", pid);
    if (settings.process_folders && tid == pid)
        join_path(task_dir, pid_name, nullptr);
    else
        join_path(task_dir, pid_name, "task", tid_name);
    // The scheduler's record first: it is the figure that ages while the others are read.
    const OwnClock own{settings.self_fd >= 0 ? settings.self_fd : proc_fd, settings.self_dir,
                       settings.clocks};
    double seconds = 0;
    if (scheduler_blocked(proc_fd, task_dir, st.cpu, own, &seconds)) {
        task.blocked_seconds = seconds;
        task.blocked_source = BlockedSource::scheduler;
    }
    if (wchan)
        std::memcpy(task.wchan, wchan, sizeof task.wchan);
    else
        read_wchan(proc_fd, task_dir, &task, scan);
    read_wait(proc_fd, task_dir, settings.arch, &task, scan);
    if (settings.watch) settle_blocked(proc_fd, task_dir, settings.watch, &task);
    if (settings.stack) {
        task.stack_read = read_stack(proc_fd, task_dir, &task.stack);
        task.stack_errno = task.stack_read ? 0 : errno;
    }
    return task;
}

// The stat of the task in folder `name` under dir_fd (tid 0: the process's own), parsed; false
// when it is gone or does not parse. In a watch, a task that has not run since it was seen
// asleep is not read again: it keeps the state and thread count of that scan (and `*fresh`,
// when given, is false). The kernel's stat comes whole in one read, so only another tree's is
// parsed to see that it is whole.
bool read_stat(const ScanSettings& settings, bool procfs, int dir_fd, const char* name, int pid,
               int tid, ProcStat* st, long* kept, bool* fresh = nullptr) {
    char line[kStatSize];
    ssize_t len;
    *kept = -1;
    if (fresh) *fresh = true;
    if (settings.stat_files) {
        bool asleep = false;
        long threads = 0;
        len =
            settings.stat_files->read(dir_fd, name, pid, tid, line, sizeof line, &asleep, &threads);
        *kept = settings.stat_files->last_task();
        if (asleep) {
            if (fresh) *fresh = false;
            st->state = 'S';
            st->threads = threads;
            return true;
        }
    } else {
        char path[32];
        join_path(path, name, "stat");
        len = read_proc_whole(dir_fd, path, line, sizeof line,
                              procfs ? whole_at_once : stat_is_whole);
    }
    if (len <= 0 || !parse_proc_stat(line, static_cast<size_t>(len), tid == 0, st)) return false;
    if (settings.stat_files) settings.stat_files->remember(st->state, st->threads);
    return true;
}

// Whether a task in state S may be waiting for a FUSE server: some connection has requests
// waiting, or which do is not known.
bool scan_for_fuse_waits(const TaskScan& scan) {
    if (!scan.fuse_known) return true;
    for (const FuseConnection& c : scan.fuse)
        if (c.waiting > 0) return true;
    return false;
}

// The requests that FUSE servers have not answered, all connections together, but those of
// the tasks listed already (in state D, once a signal has come: their wait is then killable).
long long fuse_requests_unaccounted(const TaskScan& scan) {
    long long waiting = 0;
    for (const FuseConnection& c : scan.fuse)
        waiting += c.waiting;
    for (const StuckTask& t : scan.tasks)
        if (holds_fuse_request(t.wchan)) --waiting;
    return waiting;
}

// A task the listing found: added when in state D; in state S kept for a look at its wait
// channel when some FUSE server may keep it waiting.
void found(int proc_fd, const ScanSettings& settings, int pid, const char* tid_name, int tid,
           const ProcStat& st, const ProcStat& process, long kept, TaskScan* scan) {
    if (st.state == 'D') {
        add_task(proc_fd, settings, pid, tid_name, tid, st, process, nullptr, scan);
    } else if (st.state == 'S' && scan_for_fuse_waits(*scan)) {
        // In a watch, one that has not run since its wait channel was looked at waits as it did.
        if (settings.stat_files && settings.stat_files->not_waiting_for_fuse(kept)) return;
        scan->sleeping.push_back(TaskId{pid, tid, process.threads <= 1, kept});
    }
}

// The tasks of a process with more than one thread, from its task folder.
void scan_threads(int proc_fd, const ScanSettings& settings, int pid, const char* pid_name,
                  const ProcStat& process, TaskScan* scan) {
    char path[32];
    join_path(path, pid_name, "task");
    // Read in the process's folder, the main thread comes first, whether its task folder
    // lists it or not.
    if (settings.process_folders)
        found(proc_fd, settings, pid, pid_name, pid, process, process, -1, scan);
    const int dir = open_folder_at(proc_fd, path);
    if (dir < 0) return;
    alignas(8) char dents[kTaskListSize];
    each_entry(dir, dents, sizeof dents, [&](const char* name) {
        int tid;
        if (!proc_entry_pid(name, &tid) || (tid == pid && settings.process_folders)) return;
        ProcStat st;
        long kept = -1; // the main thread's stat is the process's, read already
        if (tid == pid)
            st = process;
        else if (!read_stat(settings, scan->procfs, dir, name, pid, tid, &st, &kept))
            return;
        found(proc_fd, settings, pid, name, tid, st, process, kept, scan);
    });
    close_folder(dir);
}

void scan_process(int proc_fd, const ScanSettings& settings, int pid, const char* pid_name,
                  FuseServerSearch* servers, TaskScan* scan) {
    ProcStat st;
    long kept = -1;
    bool fresh = true;
    const bool read =
        read_stat(settings, scan->procfs, proc_fd, pid_name, pid, 0, &st, &kept, &fresh);
    StatFiles* kept_files = settings.stat_files;
    // In a watch, a process that has not run since it was seen without /dev/fuse has none.
    if (servers->active() && !(read && !fresh && kept_files->holds_no_fuse_device(kept))) {
        const bool none = servers->look_at(pid, pid_name, read && fresh ? &st : nullptr);
        if (read && kept_files) kept_files->note_fuse_device(kept, !none);
    }
    if (!read) return;
    // A process of one thread is that thread: its task folder need not be listed.
    if (st.threads > 1)
        scan_threads(proc_fd, settings, pid, pid_name, st, scan);
    else
        found(proc_fd, settings, pid, pid_name, pid, st, st, kept, scan);
}

// The tasks the walk in the kernel found, read as the listing's are.
void scan_walked(int proc_fd, const ScanSettings& settings, const std::vector<WalkedTask>& walked,
                 TaskScan* scan) {
    ProcStat process;
    bool have_process = false;
    int pid = 0;
    for (const WalkedTask& w : walked) {
        char pid_name[16], tid_name[16], task_name[40];
        std::snprintf(pid_name, sizeof pid_name, "%d", w.tgid);
        std::snprintf(tid_name, sizeof tid_name, "%d", w.tid);
        long kept = -1;
        if (w.tgid != pid || !have_process) {
            pid = w.tgid;
            have_process =
                read_stat(settings, scan->procfs, proc_fd, pid_name, pid, 0, &process, &kept);
        }
        if (!have_process) continue;
        ProcStat st = process;
        join_path(task_name, pid_name, "task", tid_name);
        if (w.tid != pid &&
            !read_stat(settings, scan->procfs, proc_fd, task_name, pid, w.tid, &st, &kept))
            continue;
        found(proc_fd, settings, pid, tid_name, w.tid, st, process, kept, scan);
    }
}

// The tasks in state S that wait for a FUSE server, from their wait channels, and no more once
// no request is left that a listed task does not account for. Those likeliest first: the
// processes of one thread (stat, ls, df, cat: the commands that pile up on a hung mount), then
// the threads of the others; the newest first in each, as the waiters came after the tasks
// that were asleep already.
void add_fuse_waiters(int proc_fd, const ScanSettings& settings, TaskScan* scan) {
    const bool counted = scan->fuse_known;
    long long left = counted ? fuse_requests_unaccounted(*scan) : 0;
    std::sort(scan->sleeping.begin(), scan->sleeping.end(), [](const TaskId& a, const TaskId& b) {
        if (a.alone != b.alone) return a.alone;
        return a.pid != b.pid ? a.pid > b.pid : a.tid > b.tid;
    });
    for (size_t i = 0; i < scan->sleeping.size() && (!counted || left > 0); ++i) {
        const TaskId id = scan->sleeping[i];
        char pid_name[16], tid_name[16], task_dir[48], path[64];
        std::snprintf(pid_name, sizeof pid_name, "%d", id.pid);
        std::snprintf(tid_name, sizeof tid_name, "%d", id.tid);
        join_path(task_dir, pid_name, "task", tid_name);
        StuckTask probe;
        read_wchan(proc_fd, task_dir, &probe, scan);
        const bool waiting = is_fuse_wait(probe.wchan);
        // Known only of a wait channel the kernel showed.
        if (settings.stat_files && probe.wchan[0])
            settings.stat_files->note_fuse_wait(id.kept, waiting);
        if (!waiting) continue;
        if (holds_fuse_request(probe.wchan)) --left;
        // Read whole now: the listing read only the state of a task asleep.
        char line[kStatSize];
        ProcStat st, process;
        join_path(path, task_dir, "stat");
        ssize_t len = read_proc_once(proc_fd, path, line, sizeof line);
        if (len <= 0 || !parse_proc_stat(line, static_cast<size_t>(len), true, &st) ||
            st.state != 'S')
            continue;
        process = st;
        if (id.tid != id.pid) {
            join_path(path, pid_name, "stat");
            len = read_proc_once(proc_fd, path, line, sizeof line);
            if (len <= 0 || !parse_proc_stat(line, static_cast<size_t>(len), true, &process))
                continue;
        }
        const StuckTask& t =
            add_task(proc_fd, settings, id.pid, tid_name, id.tid, st, process, probe.wchan, scan);
        // A short wait for a server is normal work.
        if (t.blocked_source == BlockedSource::none || t.blocked_seconds < settings.min_fuse_wait)
            scan->tasks.pop_back();
    }
}

// The devices kernel threads work for, and the loop devices' files under the mounts.
void attribute_devices(int proc_fd, const ScanSettings& settings, TaskScan* scan) {
    BlockDevices devices(settings.sys_fd);
    const int own_fd = settings.self_fd >= 0 ? settings.self_fd : proc_fd;
    attribute_device_threads(proc_fd, own_fd, settings.self_dir, &devices, scan);
    find_backing_files(own_fd, settings.self_dir, &devices, scan);
}

} // namespace

size_t tasks_in_state(const TaskScan& scan, char state) {
    size_t n = 0;
    for (const StuckTask& t : scan.tasks)
        if (t.state == state) ++n;
    return n;
}

int keep_mount(TaskScan* scan, MountEntry mount) {
    for (size_t i = 0; i < scan->mounts.size(); ++i)
        if (scan->mounts[i].id == mount.id) return static_cast<int>(i);
    scan->mounts.push_back(std::move(mount));
    return static_cast<int>(scan->mounts.size()) - 1;
}

bool scan_tasks(int proc_fd, const ScanSettings& given, TaskScan* scan) {
    SchedulerClocks clocks;
    ScanSettings settings = given;
    settings.clocks = &clocks;
    scan->tasks.clear();
    scan->mounts.clear();
    scan->sleeping.clear();
    scan->hidden = 0;
    scan->procfs = is_procfs(proc_fd);
    scan->processes = 0;
    scan->walked = false;
    scan->fuse_known = read_fuse_connections(settings.fuse_fd, &scan->fuse);
    scan->wall_time = clock_seconds(CLOCK_REALTIME);
    scan->monotonic = clock_seconds(CLOCK_MONOTONIC);
    const std::vector<WalkedTask>* walked =
        settings.kernel_walk ? settings.kernel_walk->walk(scan_for_fuse_waits(*scan)) : nullptr;
    if (walked) settings.stat_files = nullptr; // it keeps files of tasks that are not read now
    if (settings.watch) settings.watch->begin_scan(scan->monotonic);
    if (settings.stat_files) settings.stat_files->begin_scan();
    bool ok = true;
    int saved = 0;
    if (walked) {
        scan->walked = true;
        scan_walked(proc_fd, settings, *walked, scan);
        // No listing to look at the processes as they come: one of their own for the servers.
        read_fuse_servers(proc_fd, &scan->fuse);
    } else {
        // A descriptor of its own per scan, so that every listing starts at the beginning.
        const int list = open_folder_at(proc_fd, ".");
        if (list < 0) return false;
        alignas(8) char dents[kListSize];
        // The FUSE servers as the processes come: a kernel thread's stat tells that it has none.
        FuseServerSearch servers(proc_fd, &scan->fuse);
        // Failed only when nothing could be listed: a listing cut short still tells what it saw.
        bool listed = false;
        const bool whole = each_entry(list, dents, sizeof dents, [&](const char* name) {
            listed = true;
            int pid;
            if (!proc_entry_pid(name, &pid)) return;
            ++scan->processes;
            scan_process(proc_fd, settings, pid, name, &servers, scan);
        });
        ok = whole || listed;
        saved = errno;
        close_folder(list);
        servers.finish(whole);
    }
    add_fuse_waiters(proc_fd, settings, scan);
    attribute_devices(proc_fd, settings, scan);
    attribute_fuse_waits(proc_fd, settings, scan);
    find_connection_mounts(proc_fd, settings, scan);
    errno = saved;
    if (settings.watch) settings.watch->end_scan();
    if (settings.stat_files) settings.stat_files->end_scan();
    scan->duration = clock_seconds(CLOCK_MONOTONIC) - scan->monotonic;
    return ok;
}

int open_fuse_connections(int proc_fd) {
    if (!is_procfs(proc_fd)) return -1;
    const int fd = open_folder("/sys/fs/fuse/connections");
    // Where nothing mounted the control file system (no systemd: a container, a minimal
    // system) the folder is an empty one of sysfs, which would say that nothing waits.
    if (fd >= 0 && !is_fuse_control(fd)) {
        close_folder(fd);
        return -1;
    }
    return fd;
}

int open_sys_folder(int proc_fd) {
    return is_procfs(proc_fd) ? open_folder("/sys") : -1;
}

int own_thread_folder(int proc_fd) {
    if (!is_procfs(proc_fd)) return -1;
    const int sched = open_file_at(proc_fd, "thread-self/sched");
    if (sched >= 0) {
        close(sched);
        return -1;
    }
    return open_folder("/proc/thread-self");
}

void open_scan_folders(int proc_fd, ScanSettings* settings) {
    settings->fuse_fd = open_fuse_connections(proc_fd);
    settings->self_fd = own_thread_folder(proc_fd);
    settings->self_dir = settings->self_fd >= 0 ? "." : "thread-self";
}
