/*
 * Reaches the files of a tree relative to the descriptor of its open listing, so the root's path
 * is not needed here, and passes the tree's clocks on to the scheduler reading.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "monitor/scanner_system.h"
#include "proc/blocked.h"
#include "proc/procfs.h"

int open_in_tree(const ScanTree& tree, const char* path) {
    return openat(dirfd(tree.dir), path, O_RDONLY | O_CLOEXEC);
}

void list_tasks(const ScanTree& tree, int pid, void (*each)(const char* name, void* context),
                void* context) {
    // An int takes at most 11 characters, so with "/task" and the terminator 17 bytes are enough.
    char path[32];
    std::snprintf(path, sizeof path, "%d/task", pid);
    const int fd = openat(dirfd(tree.dir), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    alignas(dirent64) char dents[4096];
    each_entry(fd, dents, sizeof dents, [&](const char* name) { each(name, context); });
    close(fd);
}

bool task_blocked(const ScanTree& tree, const char* task_dir, int cpu, double* seconds) {
    return scheduler_blocked(dirfd(tree.dir), task_dir, cpu,
                             OwnClock{dirfd(tree.dir), "thread-self", tree.clocks}, seconds);
}

double stat_ticks_per_second() {
    const long ticks = sysconf(_SC_CLK_TCK);
    // sysconf gives -1 when it cannot tell; callers divide by the result, so it must stay
    // positive.
    return ticks > 0 ? static_cast<double>(ticks) : 100.0;
}
