#pragma once
// What a task waits on: its system call, the file that call works on and that file's mount.
// Every name comes from /proc: the file from the link /proc/PID/task/TID/fd/N, never from a
// path on the file's own (possibly dead) mount.
#include <cstddef>
#include <string>

// The system call a task is in, from its syscall file.
struct SyscallState {
    bool known = false; // false: unreadable, "running", or malformed
    long nr = -1;       // -1: not in a system call (a page fault, for example)
    unsigned long long args[6] = {};
    int nargs = 0;         // how many of args the line gave
    bool pointers = false; // the line gave the stack and instruction pointers after them
    unsigned long long sp = 0, pc = 0;
    unsigned long long line = 0; // a hash of the whole line: the same call at the same place
};

// The line as the kernel writes it: the number in decimal, then "0x" hexadecimal arguments.
bool parse_syscall(const char* text, SyscallState* state);

// One mount of a task's mount namespace, from a line of its mountinfo file.
struct MountEntry {
    long long id = -1;
    unsigned dev = 0;                 // the device, as the kernel numbers it: major << 20 | minor
    std::string path, fstype, source; // unescaped
    std::string options;              // the super block's options (hidepid=... for a procfs)
};

// "MAJOR:MINOR" (n bytes, as mountinfo and sysfs write it) as the kernel's device number.
bool parse_device(const char* p, size_t n, unsigned* dev);

// Parses one mountinfo line (without its line feed); false when it is malformed.
bool parse_mountinfo_line(const char* line, size_t len, MountEntry* mount);

// The file behind descriptor `fd` of the task in `task_dir` ("PID/task/TID") and the id of its
// mount (from fdinfo). False when the descriptor is gone; `mnt_id` is -1 when unknown.
bool read_fd_file(int proc_fd, const char* task_dir, int fd, std::string* file, long long* mnt_id);

// The mount with id `mnt_id` in the task's mountinfo; false when it is not there.
bool find_mount(int proc_fd, const char* task_dir, long long mnt_id, MountEntry* mount);
// The first mount of device `dev` in the task's mountinfo; false when there is none.
bool find_mount_of_device(int proc_fd, const char* task_dir, unsigned dev, MountEntry* mount);

// The mount that holds `path` in the task's mountinfo: the one whose mount point is its
// longest prefix. Only the text is compared: nothing on the path is looked at.
bool find_mount_holding(int proc_fd, const char* task_dir, const std::string& path,
                        MountEntry* mount);

// Whether the procfs open at `tree_fd` hides the tasks of other users from this process
// (mounted with hidepid, and this process neither root nor of its gid), as /proc/self (of
// the /proc open at self_proc_fd) shows that mount.
bool proc_hides_tasks(int self_proc_fd, int tree_fd);
