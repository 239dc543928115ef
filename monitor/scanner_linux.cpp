#include <fcntl.h>
#include <unistd.h>

#include "monitor/scanner_system.h"
#include "proc/blocked.h"

int open_in_tree(const ScanTree& tree, const char* path) {
    return openat(dirfd(tree.dir), path, O_RDONLY | O_CLOEXEC);
}

DIR* open_dir_in_tree(const ScanTree& tree, const char* path) {
    const int fd = openat(dirfd(tree.dir), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) close(fd);
    return dir;
}

bool task_blocked(const ScanTree& tree, const char* task_dir, double* seconds) {
    return scheduler_blocked(dirfd(tree.dir), task_dir, seconds);
}

double stat_ticks_per_second() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(ticks) : 100.0;
}
