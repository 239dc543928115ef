// The walk in the kernel as a task iterator (5.17 and later, where the kernel relocates a
// program itself): the kernel calls it for every task of the reader's pid namespace, and it
// writes the record of each that hangscope-why looks at. The kernel's iterator costs some 300 ns
// a task; all_tasks.bpf.c walks faster where the kernel has open-coded task iterators.
#include "stuck_task.bpf.h"

struct seq_file;

struct bpf_iter_meta {
    struct seq_file* seq;
} __attribute__((preserve_access_index));

struct bpf_iter__task {
    struct bpf_iter_meta* meta;
    struct task_struct* task;
} __attribute__((preserve_access_index));

char LICENSE[] SEC("license") = "GPL";

SEC("iter/task")
int stuck_tasks(struct bpf_iter__task* ctx) {
    struct task_struct* task = ctx->task;
    struct walked_task out = {};
    if (task && stuck_task(task, &out)) bpf_seq_write(ctx->meta->seq, &out, sizeof out);
    return 0;
}
