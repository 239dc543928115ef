#pragma once
// The scan: every task (thread) of every process under a /proc tree that is stuck, in state D
// or in state S waiting for a FUSE server's answer, and what it waits on. It reads only /proc
// files that a stuck task or file system cannot hold up (never cmdline, environ, maps, smaps
// or mem), and no path outside the tree but the folders its settings give.
#include <string>
#include <vector>

#include "proc/backing.h"
#include "proc/blocked.h"
#include "proc/fuse.h"
#include "proc/kernel_walk.h"
#include "proc/stat_files.h"
#include "proc/syscalls.h"
#include "proc/waits.h"

// How the mount of a task's wait was found.
enum class MountFrom {
    none,
    fd,              // the file of the descriptor its call works on
    dirfd,           // the directory descriptor its *at call looks a path up from
    fuse_connection, // the one FUSE connection with requests waiting, for a FUSE wait
    thread,          // the device a kernel thread's name names
    all,             // sync(2): it waits for every mount, not one
};

// One stuck task.
struct StuckTask {
    int pid = 0, tid = 0;
    char state = 'D';          // D, or S for a wait for a FUSE server
    char comm[64] = "";        // the task's own name
    char process[64] = "";     // its process's name (that of the main thread)
    char wchan[64] = "";       // the kernel wait channel; empty when unreadable or hidden
    bool wchan_read = false;   // the wchan file gave a line other than the kernel's "0"
    bool wchan_hidden = false; // the kernel hid it from this reader (counted in TaskScan::hidden)
    unsigned long long start_ticks = 0;
    unsigned long long process_start_ticks = 0; // its process's (that of the main thread)
    long threads = 1;                           // of its process
    bool kernel_thread = false;                 // kernel threads make no system calls
    double blocked_seconds = -1;                // -1: not known
    BlockedSource blocked_source = BlockedSource::none;
    SyscallState syscall;
    const char* syscall_name = nullptr; // null: not in a call, or a number without a name
    int fd = -1;                        // the call's file descriptor, -1 when none
    std::string file;                   // what that descriptor refers to; empty when none
    int mount = -1;                     // index into TaskScan::mounts, -1 when unknown
    MountFrom mount_from = MountFrom::none;
    // A call on a path while several FUSE connections have requests waiting: the mounts of
    // those in its mount namespace (indexes into TaskScan::mounts), and the one its working
    // folder is on (-1: none of them).
    std::vector<int> mount_candidates;
    int cwd_mount = -1;
    bool stack_read = false; // with --stack: the stack file could be read
    int stack_errno = 0;     // otherwise why not
    std::string stack;       // frames, one per line
};

struct TaskId {
    int pid, tid;
    bool alone; // the only thread of its process
    long kept;  // its entry in the watch's StatFiles; -1: none
};

struct TaskScan {
    std::vector<StuckTask> tasks;   // in the order of the listings
    std::vector<MountEntry> mounts; // the mounts of the tasks' files, each once
    double wall_time = 0;           // when the scan started, seconds since 1970 (UTC)
    double monotonic = 0;           // the same moment on the monotonic clock
    double duration = 0;            // seconds the scan took
    // The FUSE connections at the start of the scan, with the servers and mounts of those with
    // requests waiting; fuse_known false when they could not all be read (then every task in
    // state S may wait for a server).
    std::vector<FuseConnection> fuse;
    bool fuse_known = false;
    int hidden = 0;                   // tasks whose wait channel the kernel hid from this reader
    int processes = 0;                // process folders the listing found
    bool walked = false;              // the tasks came from the walk in the kernel: it sees all
    bool hidepid = false;             // set by the caller: the tree hides other users' tasks
    bool procfs = false;              // the tree is the kernel's: its files are whole at one read
    std::vector<TaskId> sleeping;     // the tasks in state S that may wait for a FUSE server
    std::vector<BackingFile> backing; // the loop devices' files under the mounts
};

// The tasks of the scan in state `state`.
size_t tasks_in_state(const TaskScan& scan, char state);

// The index of `mount` in scan->mounts, where it is added unless there already.
int keep_mount(TaskScan* scan, MountEntry mount);

// Whether the scan could not see every task: a tree that hides other users' tasks or their
// wait channels, or one with no process at all (not a /proc).
inline bool scan_partial(const TaskScan& scan) {
    return scan.hidepid || scan.hidden > 0 || (scan.processes == 0 && !scan.walked);
}

struct ScanSettings {
    bool stack = false;
    BlockedWatch* watch = nullptr;   // in watch mode: what earlier scans saw
    StatFiles* stat_files = nullptr; // in watch mode: the stat files kept open
    SyscallArch arch = native_syscall_arch();
    // The FUSE control folder (/sys/fs/fuse/connections); -1: none.
    int fuse_fd = -1;
    // Where the scanning thread's own sched file is: "thread-self" of the tree, or a folder
    // of its own (see own_thread_folder).
    int self_fd = -1; // -1: the tree's
    const char* self_dir = "thread-self";
    // The scheduler's clocks of the CPUs the tasks last ran on; a scan makes its own.
    SchedulerClocks* clocks = nullptr;
    // The sysfs tree (/sys), for the devices of kernel threads and behind mounts; -1: none.
    int sys_fd = -1;
    // Tasks in state S waiting for a FUSE server count once blocked this long.
    double min_fuse_wait = 1.0;
    // A process's main thread read in the process's own folder (PID/stat, PID/wchan, as the
    // window's scan reads a tree), not in PID/task/PID: the same files in the kernel's tree.
    bool process_folders = false;
    // The walk in the kernel: the tasks to read come from it instead of the tree's listing
    // (only for the machine's /proc of this pid namespace); the listing when it fails.
    TaskWalk* kernel_walk = nullptr;
};

// Scans the tree open at proc_fd into `scan`. False (errno set) when its listing cannot be
// read; a task that vanishes or cannot be read during the scan is passed over.
bool scan_tasks(int proc_fd, const ScanSettings& settings, TaskScan* scan);

// For a scan of the procfs open at proc_fd: the machine's FUSE control folder, open, or -1 (no
// procfs: a test's tree, whose tasks are not the machine's; or no FUSE control file system
// mounted there). Without it, which connections wait is unknown: every task asleep is looked
// at, and a FUSE wait in a call on a path counts as mount not known.
int open_fuse_connections(int proc_fd);

// For a scan of the procfs open at proc_fd: the machine's sysfs (/sys), open, or -1 (no
// procfs: a test's tree, whose mounts are not the machine's; or no sysfs).
int open_sys_folder(int proc_fd);

// For a scan of the procfs open at proc_fd from the calling thread: the folder of that
// thread's own sched file, open, when the tree's thread-self does not lead to it (the /proc of
// another pid namespace); -1 when it does or the tree is no procfs.
int own_thread_folder(int proc_fd);

// Both of the above into `settings`, as the programs scan: without the FUSE control folder
// every task in state S has its wait channel read.
void open_scan_folders(int proc_fd, ScanSettings* settings);
