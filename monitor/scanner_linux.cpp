#include <fcntl.h>
#include <unistd.h>

#include "monitor/scanner_system.h"

int open_in_tree(const ScanTree& tree, const char* path) {
    return openat(dirfd(tree.dir), path, O_RDONLY | O_CLOEXEC);
}

double stat_ticks_per_second() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(ticks) : 100.0;
}
