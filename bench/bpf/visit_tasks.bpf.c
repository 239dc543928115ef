// The floors of the walks in the kernel: every task visited and nothing read, by the kernel's
// task iterator and by an open-coded walk of every thread.
#include <linux/bpf.h>
#include <bpf/bpf_helpers.h>

// A structure, not a declaration alone, for the kfuncs' prototypes to match the kernel's; the
// compiler describes it only where a field is read.
struct task_struct {
    int pid;
} __attribute__((preserve_access_index));

struct bpf_iter__task {
    void* meta;
    struct task_struct* task;
} __attribute__((preserve_access_index));

struct bpf_iter_task {
    __u64 opaque[3];
} __attribute__((aligned(8)));

extern int bpf_iter_task_new(struct bpf_iter_task* it, struct task_struct* task,
                             unsigned int flags) __ksym;
extern struct task_struct* bpf_iter_task_next(struct bpf_iter_task* it) __ksym;
extern void bpf_iter_task_destroy(struct bpf_iter_task* it) __ksym;

unsigned long long tasks_seen = 0;
int first_pid = 0;

char LICENSE[] SEC("license") = "GPL";

SEC("iter/task")
int visit_tasks(struct bpf_iter__task* ctx) {
    if (ctx->task) ++tasks_seen;
    return 0;
}

SEC("raw_tp")
int visit_all(void* ctx) {
    (void)ctx;
    struct bpf_iter_task it;
    bpf_iter_task_new(&it, NULL, 1); // every thread
    struct task_struct* first = bpf_iter_task_next(&it);
    if (first) { // the one field read, of the first task alone
        first_pid = first->pid;
        ++tasks_seen;
    }
    while (bpf_iter_task_next(&it))
        ++tasks_seen;
    bpf_iter_task_destroy(&it);
    return 0;
}
