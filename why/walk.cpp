#include "why/walk.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "proc/procfs.h"

namespace {

// Whether the tree is the procfs of this process's own pid namespace, whose numbers the walk
// in the kernel gives.
bool own_procfs(int proc_fd) {
    if (!is_procfs(proc_fd)) return false;
    char link[32];
    const ssize_t n = readlinkat(proc_fd, "self", link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    return std::atol(link) == static_cast<long>(getpid());
}

// The tasks of the machine, from the fourth field of loadavg ("running/all"); -1 unknown.
long machine_tasks(int proc_fd) {
    char text[128];
    const ssize_t n = read_proc_once(proc_fd, "loadavg", text, sizeof text);
    if (n <= 0) return -1;
    long running = 0, all = -1;
    if (std::sscanf(text, "%*s %*s %*s %ld/%ld", &running, &all) != 2) return -1;
    return all;
}

void say(const WhyOptions& options, const char* what, const std::string& why) {
    if (options.verbose)
        std::fprintf(stderr, "hangscope-why: %s%s%s\n", what, why.empty() ? "" : ": ", why.c_str());
}

} // namespace

std::unique_ptr<KernelWalk> choose_walk(const WhyOptions& options, int proc_fd,
                                        std::string* error) {
    error->clear();
    if (options.walk == WalkMode::proc) {
        say(options, "walking /proc", "as asked");
        return nullptr;
    }
    if (options.proc_given) {
        say(options, "walking /proc", options.proc + " is walked through its listing");
        return nullptr;
    }
    const bool asked = options.walk == WalkMode::kernel;
    std::string why;
    if (!kernel_walk_built()) {
        KernelWalk::load(&why); // says why
        if (asked) *error = why;
        say(options, "walking /proc", why);
        return nullptr;
    }
    if (!own_procfs(proc_fd)) {
        const std::string why = options.proc + " is not the procfs of this pid namespace";
        if (asked) *error = why;
        say(options, "walking /proc", why);
        return nullptr;
    }
    // One scan pays the load; a watch pays it once for all its scans.
    const long tasks = machine_tasks(proc_fd);
    if (!asked && options.watch <= 0 && tasks >= 0 && tasks < kKernelWalkFrom) {
        say(options, "walking /proc",
            std::to_string(tasks) + " tasks, fewer than loading the walk in the kernel pays for");
        return nullptr;
    }
    std::unique_ptr<KernelWalk> walk = KernelWalk::load(&why);
    if (walk) {
        say(options, "walking the tasks in the kernel", "");
        return walk;
    }
    if (asked) *error = why;
    say(options, "walking /proc", why);
    return nullptr;
}
