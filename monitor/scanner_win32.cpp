#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "monitor/scanner_system.h"

int open_in_tree(const ScanTree& tree, const char* path) {
    char full[600];
    std::snprintf(full, sizeof full, "%s/%s", tree.root, path);
    return open(full, O_RDONLY | O_BINARY);
}

DIR* open_dir_in_tree(const ScanTree& tree, const char* path) {
    char full[600];
    std::snprintf(full, sizeof full, "%s/%s", tree.root, path);
    return opendir(full);
}

// A tree written elsewhere has no scheduler to ask.
bool task_blocked(const ScanTree&, const char*, double*) {
    return false;
}

// The tree was written elsewhere; Linux's usual value.
double stat_ticks_per_second() {
    return 100.0;
}
