#pragma once
// What both programs of the walk in the kernel make of one task: whether hangscope-why looks at
// it (in state D as ps says it, and, while some FUSE connection has requests waiting, in state
// S with a FUSE request wait as its wait channel), and its numbers in the reader's pid
// namespace. Only the fields read are declared: they are relocated against the running
// kernel's BTF.
#include <linux/bpf.h>
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

struct pid_namespace;

struct upid {
    int nr;
    struct pid_namespace* ns;
} __attribute__((preserve_access_index));

struct pid {
    unsigned int level;
    struct upid numbers[1];
} __attribute__((preserve_access_index));

struct task_struct {
    unsigned int __state;
    int exit_state;
    unsigned long nvcsw, nivcsw;
    struct pid* thread_pid;
    struct task_struct* group_leader;
} __attribute__((preserve_access_index));

// Before 5.14 the state was a long of another name.
struct task_struct___old {
    long state;
} __attribute__((preserve_access_index));

// The bits of the state that the letter of ps comes from (include/linux/sched.h).
#define TASK_INTERRUPTIBLE 0x0001
#define TASK_UNINTERRUPTIBLE 0x0002
#define TASK_REPORT 0x007f
#define TASK_NOLOAD 0x0400
#define TASK_IDLE (TASK_UNINTERRUPTIBLE | TASK_NOLOAD)
#define TASK_RTLOCK_WAIT 0x1000
#define TASK_FROZEN 0x8000

#define MAX_PID_LEVEL 32
#define FRAMES 1 // the first frame below the scheduler's own: the wait channel, as /proc has it

struct walked_task {
    int tgid, tid;
};

// Set by the reader before each walk: some FUSE connection has requests waiting.
int look_for_fuse_waits = 0;
// Counted by each walk: every task it visited; and the walks so far.
unsigned long long tasks_seen = 0;
unsigned long long walks = 0;

// What each return address met on a stack is: 1 in a FUSE request wait, 2 not; a slot per
// address hash, kept from walk to walk (a kernel has few addresses where tasks sleep).
#define KINDS 1024
__u64 frame_addresses[KINDS] = {};
__u8 frame_kinds[KINDS] = {};

// Of each task in state S looked at: its context switches then (plus one: 0 is none) and
// whether it waited for FUSE. One that has not been switched since waits where it did, and
// its stack is not unwound again: in a watch, few tasks asleep have run between two walks.
struct seen_wait {
    __u64 switches;
    __u64 fuse;
};
struct {
    __uint(type, BPF_MAP_TYPE_TASK_STORAGE);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __type(key, int);
    __type(value, struct seen_wait);
} seen_waits SEC(".maps");

static __always_inline unsigned int task_state(struct task_struct* task) {
    // Loads through the kernel's own pointer, not bpf_probe_read_kernel calls: every task
    // pays for these.
    if (bpf_core_field_exists(task->__state)) return task->__state;
    return (unsigned int)((struct task_struct___old*)task)->state;
}

// The letter's bit as the kernel's task_state_index() finds it: D for 2, S for 1.
static __always_inline unsigned int report_state(struct task_struct* task) {
    const unsigned int state = task_state(task);
    unsigned int report = (state | (unsigned int)task->exit_state) & TASK_REPORT;
    if ((state & TASK_IDLE) == TASK_IDLE) return 0; // I: idle, not blocked
    if (state & (TASK_RTLOCK_WAIT | TASK_FROZEN)) return TASK_UNINTERRUPTIBLE;
    if (report & ~(TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)) return 0; // a higher letter
    return report & TASK_UNINTERRUPTIBLE ? TASK_UNINTERRUPTIBLE : report;
}

// The number of the pid `p` in the namespace `ns` at `level`; 0: none there.
static __always_inline int pid_in(struct pid* p, unsigned int level, struct pid_namespace* ns) {
    struct {
        int nr;
        struct pid_namespace* ns;
    } number = {};
    if (!p || BPF_CORE_READ(p, level) < level) return 0;
    const unsigned long at = bpf_core_field_offset(p->numbers) + level * sizeof(struct upid);
    if (bpf_probe_read_kernel(&number, sizeof number, (char*)p + at)) return 0;
    return number.ns == ns ? number.nr : 0;
}

// Whether the name of the function that `address` is in is one of the waits that
// is_fuse_wait() of the /proc walk knows (a module's name follows a space).
static __always_inline int is_fuse_wait_name(const char* name) {
#define SAME(s)                                                                                    \
    (bpf_strncmp(name, sizeof(s) - 1, s) == 0 &&                                                   \
     (name[sizeof(s) - 1] == 0 || name[sizeof(s) - 1] == ' '))
    return SAME("request_wait_answer") || SAME("__fuse_request_send") ||
           SAME("__fuse_simple_request") || SAME("fuse_simple_request") || SAME("fuse_get_req") ||
           SAME("fuse_lock_inode") || SAME("fuse_wait_on_page_writeback") ||
           SAME("fuse_wait_on_folio_writeback");
#undef SAME
}

static __always_inline int in_fuse_wait(__u64 address) {
    const unsigned int slot = (address >> 4) & (KINDS - 1);
    if (frame_addresses[slot] == address) return frame_kinds[slot] == 1;
    char name[64] = "";
    bpf_snprintf(name, sizeof name, "%ps", &address, sizeof address);
    frame_kinds[slot] = is_fuse_wait_name(name) ? 1 : 2;
    frame_addresses[slot] = address;
    return frame_kinds[slot] == 1;
}

static __always_inline int waits_for_fuse(struct task_struct* task) {
    const __u64 switches = task->nvcsw + task->nivcsw + 1;
    // Kept from the second walk on: a single run would only pay for it.
    struct seen_wait* seen =
        bpf_task_storage_get(&seen_waits, task, 0, walks > 1 ? BPF_LOCAL_STORAGE_GET_F_CREATE : 0);
    if (seen && seen->switches == switches) return seen->fuse;
    __u64 frames[FRAMES] = {};
    const long size = bpf_get_task_stack(task, frames, sizeof frames, 0);
    int fuse = 0;
    for (int i = 0; i < FRAMES && !fuse; ++i)
        fuse = size >= (long)((i + 1) * sizeof(__u64)) && in_fuse_wait(frames[i]);
    if (seen) {
        seen->switches = switches;
        seen->fuse = fuse;
    }
    return fuse;
}

// The record of `task`, when hangscope-why looks at it: true, and `out` filled.
static __always_inline int stuck_task(struct task_struct* task, struct walked_task* out) {
    ++tasks_seen;
    const unsigned int state = report_state(task);
    if (state == TASK_INTERRUPTIBLE) {
        if (!look_for_fuse_waits || !waits_for_fuse(task)) return 0;
    } else if (state != TASK_UNINTERRUPTIBLE) {
        return 0;
    }
    // The numbers of the reader's pid namespace, as its /proc shows them.
    struct task_struct* reader = bpf_get_current_task_btf();
    struct pid* own = BPF_CORE_READ(reader, thread_pid);
    const unsigned int level = BPF_CORE_READ(own, level);
    if (level >= MAX_PID_LEVEL) return 0;
    struct upid reader_number = {};
    const unsigned long at = bpf_core_field_offset(own->numbers) + level * sizeof(struct upid);
    if (bpf_probe_read_kernel(&reader_number, sizeof reader_number, (char*)own + at)) return 0;
    out->tgid = pid_in(BPF_CORE_READ(task, group_leader, thread_pid), level, reader_number.ns);
    out->tid = pid_in(BPF_CORE_READ(task, thread_pid), level, reader_number.ns);
    return out->tgid > 0 && out->tid > 0;
}
