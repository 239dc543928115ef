// The floor of a walk in the kernel: a task iterator that visits every task and reads nothing.
#include <linux/bpf.h>
#include <bpf/bpf_helpers.h>

struct task_struct;

struct bpf_iter__task {
    void* meta;
    struct task_struct* task;
} __attribute__((preserve_access_index));

unsigned long long tasks_seen = 0;

char LICENSE[] SEC("license") = "GPL";

SEC("iter/task")
int visit_tasks(struct bpf_iter__task* ctx) {
    if (ctx->task) ++tasks_seen;
    return 0;
}
