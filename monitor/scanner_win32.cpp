#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "monitor/scanner_system.h"

int open_in_tree(const ScanTree& tree, const char* path) {
    char full[600];
    std::snprintf(full, sizeof full, "%s/%s", tree.root, path);
    return open(full, O_RDONLY | O_BINARY);
}

void list_tasks(const ScanTree& tree, int pid, void (*each)(const char* name, void* context),
                void* context) {
    char full[600];
    std::snprintf(full, sizeof full, "%s/%d/task", tree.root, pid);
    DIR* dir = opendir(full);
    if (!dir) return;
    while (dirent* e = readdir(dir))
        each(e->d_name, context);
    closedir(dir);
}

// A tree written elsewhere has no scheduler to ask.
bool task_blocked(const ScanTree&, const char*, int, double*) {
    return false;
}

// The tree was written elsewhere; Linux's usual value.
double stat_ticks_per_second() {
    return 100.0;
}
