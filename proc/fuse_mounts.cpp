#include "proc/fuse_mounts.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "proc/procfs.h"

namespace {

// The folder of this program's own thread: the tree's thread-self, or one of its own.
struct Self {
    int fd;
    const char* dir;
};

Self self_of(int proc_fd, const ScanSettings& settings) {
    return settings.self_fd >= 0 ? Self{settings.self_fd, settings.self_dir}
                                 : Self{proc_fd, settings.self_dir};
}

// The mount namespace of the task in `task_dir`, as its ns/mnt link names it; empty if unknown.
std::string mount_namespace(int dir_fd, const char* task_dir) {
    char path[64], link[64];
    join_path(path, task_dir, "ns", "mnt");
    return read_proc_link(dir_fd, path, link, sizeof link) > 0 ? link : "";
}

// Whether `path` is `point` or below it.
bool is_below(const std::string& path, const std::string& point) {
    if (point == "/") return path[0] == '/';
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || path[point.size()] == '/');
}

// The candidate whose mount point holds the task's working folder, deepest first; -1 if none.
int cwd_mount(int proc_fd, const char* task_dir, const std::vector<int>& candidates,
              const TaskScan& scan) {
    char path[64], link[PATH_MAX];
    join_path(path, task_dir, "cwd");
    if (read_proc_link(proc_fd, path, link, sizeof link) <= 0) return -1;
    const std::string cwd = link;
    int best = -1;
    for (int i : candidates) {
        const std::string& point = scan.mounts[static_cast<size_t>(i)].path;
        if (is_below(cwd, point) &&
            (best < 0 || point.size() > scan.mounts[static_cast<size_t>(best)].path.size()))
            best = i;
    }
    return best;
}

} // namespace

std::vector<const FuseConnection*> connections_waiting(const TaskScan& scan) {
    std::vector<const FuseConnection*> waiting;
    if (!scan.fuse_known) return waiting;
    for (const FuseConnection& c : scan.fuse)
        if (c.waiting > 0) waiting.push_back(&c);
    return waiting;
}

void attribute_fuse_waits(int proc_fd, const ScanSettings& settings, TaskScan* scan) {
    const std::vector<const FuseConnection*> waiting = connections_waiting(*scan);
    if (waiting.empty()) return;
    const Self self = self_of(proc_fd, settings);
    const std::string own_namespace = mount_namespace(self.fd, self.dir);
    // The waiting connections' mounts, per mount namespace: one mountinfo per namespace.
    struct Seen {
        std::string name;
        std::vector<int> mounts;
    };
    std::vector<Seen> namespaces;
    for (StuckTask& t : scan->tasks) {
        if (t.mount >= 0 || t.mount_from == MountFrom::all || t.kernel_thread ||
            !is_fuse_wait(t.wchan))
            continue;
        char task_dir[48];
        std::snprintf(task_dir, sizeof task_dir, "%d/task/%d", t.pid, t.tid);
        const std::string name = mount_namespace(proc_fd, task_dir);
        const Seen* seen = nullptr;
        for (const Seen& s : namespaces)
            if (!name.empty() && s.name == name) seen = &s;
        if (!seen) {
            Seen s{name, {}};
            for (const FuseConnection* c : waiting) {
                MountEntry mount;
                if (find_mount_of_device(proc_fd, task_dir, c->id, &mount))
                    s.mounts.push_back(keep_mount(scan, std::move(mount)));
            }
            namespaces.push_back(std::move(s));
            seen = &namespaces.back();
        }
        if (waiting.size() == 1) {
            // Not in this task's namespace: perhaps in the next one's.
            if (seen->mounts.empty()) continue;
            t.mount = seen->mounts[0];
            t.mount_from = MountFrom::fuse_connection;
            continue;
        }
        t.mount_candidates = seen->mounts;
        // The working folder's link names it as this program's root sees it.
        if (!own_namespace.empty() && name == own_namespace)
            t.cwd_mount = cwd_mount(proc_fd, task_dir, t.mount_candidates, *scan);
    }
}

void find_connection_mounts(int proc_fd, const ScanSettings& settings, TaskScan* scan) {
    if (!scan->fuse_known) return;
    const Self self = self_of(proc_fd, settings);
    for (FuseConnection& c : scan->fuse) {
        c.mount = -1;
        if (c.waiting <= 0) continue;
        MountEntry mount;
        if (find_mount_of_device(self.fd, self.dir, c.id, &mount))
            c.mount = keep_mount(scan, std::move(mount));
    }
}

const FuseConnection* hung_connection(const TaskScan& scan, int mount) {
    if (mount < 0 || static_cast<size_t>(mount) >= scan.mounts.size()) return nullptr;
    const unsigned dev = scan.mounts[static_cast<size_t>(mount)].dev;
    for (const FuseConnection& c : scan.fuse)
        if (c.id == dev && c.waiting > 0) return &c;
    return nullptr;
}
