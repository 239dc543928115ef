// The walk in the kernel in one run of a program (6.7 and later): an open-coded iterator over
// every thread of the machine, some 20 ns a task, with the records of those hangscope-why looks
// at left in `found` for the reader, who runs it with BPF_PROG_TEST_RUN.
#include "stuck_task.bpf.h"

struct bpf_iter_task {
    __u64 opaque[3];
} __attribute__((aligned(8)));

#define BPF_TASK_ITER_ALL_THREADS 1
extern int bpf_iter_task_new(struct bpf_iter_task* it, struct task_struct* task,
                             unsigned int flags) __ksym;
extern struct task_struct* bpf_iter_task_next(struct bpf_iter_task* it) __ksym;
extern void bpf_iter_task_destroy(struct bpf_iter_task* it) __ksym;

#define MAX_FOUND 16384
int found[2 * MAX_FOUND] = {}; // tgid, tid of each
unsigned int found_count = 0;
int found_all = 0; // 0: there were more than MAX_FOUND

char LICENSE[] SEC("license") = "GPL";

SEC("raw_tp")
int all_tasks(void* ctx) {
    (void)ctx;
    struct bpf_iter_task it;
    struct task_struct* task;
    found_count = 0;
    found_all = 1;
    bpf_iter_task_new(&it, NULL, BPF_TASK_ITER_ALL_THREADS);
    while ((task = bpf_iter_task_next(&it))) {
        struct walked_task out = {};
        if (!stuck_task(task, &out)) continue;
        // Read back each time, so that the verifier need not follow a count through the loop.
        const unsigned int n = found_count;
        if (n >= MAX_FOUND) {
            found_all = 0;
            break;
        }
        found[2 * n] = out.tgid;
        found[2 * n + 1] = out.tid;
        found_count = n + 1;
    }
    bpf_iter_task_destroy(&it);
    return 0;
}
