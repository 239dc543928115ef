#include "proc/fuse_servers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "proc/procfs.h"
#include "proc/stat.h"

namespace {

constexpr size_t kListSize = 32768;
constexpr size_t kFdListSize = 8192;
constexpr size_t kStatSize = 1024;
constexpr size_t kFdinfoSize = 4096;
constexpr unsigned long kKernelThread = 0x00200000; // PF_KTHREAD

bool read_stat(int proc_fd, const char* pid_name, ProcStat* st) {
    char path[32], line[kStatSize];
    join_path(path, pid_name, "stat");
    const ssize_t len = read_proc_once(proc_fd, path, line, sizeof line);
    return len > 0 && parse_proc_stat(line, static_cast<size_t>(len), true, st);
}

// Whether this tree shows the first pid namespace, whose pid 2 is the kernel's thread maker:
// a server outside a container's namespace is not in the container's /proc.
bool sees_every_process(int proc_fd) {
    ProcStat st;
    return read_stat(proc_fd, "2", &st) && (st.flags & kKernelThread) != 0;
}

// A link to the FUSE device, as it is named in this program's root (or another's /dev).
bool is_fuse_device(const char* link) {
    const char* slash = std::strrchr(link, '/');
    return slash && std::strcmp(slash, "/fuse") == 0;
}

void add_server(int proc_fd, int pid, const char* pid_name, FuseConnection* c) {
    for (const FuseServer& s : c->servers)
        if (s.pid == pid) return;
    FuseServer server;
    server.pid = pid;
    ProcStat st;
    if (read_stat(proc_fd, pid_name, &st)) {
        std::memcpy(server.name, st.comm, sizeof server.name);
        server.state = st.state;
    }
    c->servers.push_back(server);
}

} // namespace

FuseServerSearch::FuseServerSearch(int proc_fd, std::vector<FuseConnection>* connections)
    : proc_fd_(proc_fd), connections_(connections),
      active_(std::any_of(connections->begin(), connections->end(),
                          [](const FuseConnection& c) { return c.waiting > 0; })) {
    if (!active_) return;
    every_process_ = sees_every_process(proc_fd);
    // This program opens no /dev/fuse, and a watch keeps thousands of descriptors open.
    char self[32];
    if (read_proc_link(proc_fd, "self", self, sizeof self) < 0 || !proc_entry_pid(self, &self_))
        self_ = 0;
}

bool FuseServerSearch::look_at(int pid, const char* pid_name, const ProcStat* st) {
    if (!active_ || pid == self_ || (st && (st->flags & kKernelThread) != 0)) return true;
    char path[64];
    join_path(path, pid_name, "fd");
    const int dir = open_folder_at(proc_fd_, path);
    if (dir < 0) {
        if (errno != ENOENT) every_process_ = false;
        return false;
    }
    alignas(8) char dents[kFdListSize];
    char link[PATH_MAX], info[kFdinfoSize], info_path[96];
    size_t descriptors = 0;
    bool device = false, unread = false;
    const bool listed = each_entry(dir, dents, sizeof dents, [&](const char* name) {
        if (name[0] < '0' || name[0] > '9') return;
        ++descriptors;
        if (read_proc_link(dir, name, link, sizeof link) < 0) {
            unread = unread || errno != ENOENT; // one closed since the listing is none
            return;
        }
        if (!is_fuse_device(link)) return;
        device = true;
        join_path(info_path, pid_name, "fdinfo", name);
        long long id;
        if (read_proc_once(proc_fd_, info_path, info, sizeof info) <= 0 ||
            !field_integer(info, "fuse_connection", &id)) {
            unsaid_ = true;
            return;
        }
        kernel_says_ = true;
        for (FuseConnection& c : *connections_)
            if (c.waiting > 0 && c.id == id) add_server(proc_fd_, pid, pid_name, &c);
    });
    close_folder(dir);
    // A process whose main thread has ended while others go on lists no descriptors: such a
    // zombie may still hold one.
    ProcStat read;
    if (descriptors == 0 && listed && !st && read_stat(proc_fd_, pid_name, &read)) st = &read;
    if (!listed || (descriptors == 0 && st && st->state == 'Z' && st->threads > 1)) {
        every_process_ = false;
        return false;
    }
    return !device && !unread;
}

void FuseServerSearch::finish(bool listed) {
    if (!active_) return;
    if (!listed) every_process_ = false;
    for (FuseConnection& c : *connections_) {
        if (c.waiting <= 0) continue;
        std::sort(c.servers.begin(), c.servers.end(), [](const FuseServer& a, const FuseServer& b) {
            const bool ra = fuse_server_can_answer(a.state), rb = fuse_server_can_answer(b.state);
            return ra != rb ? ra : a.pid < b.pid;
        });
        // Holders found are known whatever else could not be seen; none is known only when
        // every process was seen, and the kernel names connections (or no /dev/fuse is open).
        c.servers_known = !c.servers.empty() || (every_process_ && (kernel_says_ || !unsaid_));
    }
}

void read_fuse_servers(int proc_fd, std::vector<FuseConnection>* connections) {
    FuseServerSearch search(proc_fd, connections);
    if (!search.active()) return;
    const int list = open_folder_at(proc_fd, ".");
    if (list < 0) return;
    alignas(8) char dents[kListSize];
    const bool listed = each_entry(list, dents, sizeof dents, [&](const char* name) {
        int pid;
        if (proc_entry_pid(name, &pid)) search.look_at(pid, name, nullptr);
    });
    close_folder(list);
    search.finish(listed);
}
