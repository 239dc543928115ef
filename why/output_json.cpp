#include "why/output_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "why/backing_lines.h"
#include "proc/printable.h"
#include "why/times.h"

namespace {

// Keys in the order they are set: time, total, tasks, mounts.
using json = nlohmann::ordered_json;

// Blocked times to the millisecond, the resolution of the scheduler's record.
json seconds_json(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

json mount_json(const MountEntry& m) {
    return json{{"path", m.path}, {"fstype", m.fstype}, {"source", m.source}};
}

json mount_from_json(MountFrom from) {
    switch (from) {
    case MountFrom::fd:
        return "fd";
    case MountFrom::dirfd:
        return "dirfd";
    case MountFrom::fuse_connection:
        return "fuse-connection";
    case MountFrom::thread:
        return "thread";
    case MountFrom::all:
        return "all";
    case MountFrom::none:
        break;
    }
    return nullptr;
}

// Mount points of the scan's mounts at `indexes`.
json mount_paths_json(const TaskScan& scan, const std::vector<int>& indexes) {
    json paths = json::array();
    for (int i : indexes)
        paths.push_back(scan.mounts[static_cast<size_t>(i)].path);
    return paths;
}

json server_json(const FuseServer& s) {
    return json{
        {"pid", s.pid}, {"name", s.name}, {"state", std::string(1, s.state ? s.state : '?')}};
}

// The servers of a line's connection: the first that can answer (or the first) and all of
// them; "none" and [] when no process holds it, null where that is not known.
void add_servers_json(const MountLine& m, json* line) {
    if (!m.fuse || !m.fuse->servers_known) {
        (*line)["server"] = nullptr;
        (*line)["servers"] = nullptr;
        return;
    }
    json all = json::array();
    for (const FuseServer& s : m.fuse->servers)
        all.push_back(server_json(s));
    (*line)["server"] = all.empty() ? json("none") : all[0];
    (*line)["servers"] = all;
}

json task_json(const TaskScan& scan, const StuckTask& t, bool stack) {
    json j;
    j["pid"] = t.pid;
    j["tid"] = t.tid;
    j["state"] = std::string(1, t.state);
    j["comm"] = t.comm;
    j["process"] = t.process;
    j["wchan"] = t.wchan[0] ? json(t.wchan) : json(nullptr);
    const bool known = t.blocked_source != BlockedSource::none;
    j["blocked_seconds"] = known ? seconds_json(t.blocked_seconds) : json(nullptr);
    j["blocked_source"] = t.blocked_source == BlockedSource::scheduler  ? json("scheduler")
                          : t.blocked_source == BlockedSource::observed ? json("observed")
                                                                        : json(nullptr);
    j["syscall"] = t.syscall_name ? json(t.syscall_name) : json(nullptr);
    j["syscall_nr"] = t.syscall.known && !t.kernel_thread ? json(t.syscall.nr) : json(nullptr);
    j["fd"] = t.fd >= 0 ? json(t.fd) : json(nullptr);
    j["file"] = t.fd >= 0 ? json(t.file) : json(nullptr);
    j["mount"] =
        t.mount >= 0 ? mount_json(scan.mounts[static_cast<size_t>(t.mount)]) : json(nullptr);
    j["mount_from"] = mount_from_json(t.mount_from);
    j["mount_candidates"] = mount_paths_json(scan, t.mount_candidates);
    j["cwd_mount"] =
        t.cwd_mount >= 0 ? json(scan.mounts[static_cast<size_t>(t.cwd_mount)].path) : json(nullptr);
    if (stack) {
        if (!t.stack_read) {
            j["stack"] = nullptr;
        } else {
            json frames = json::array();
            size_t start = 0;
            for (size_t lf; (lf = t.stack.find('\n', start)) != std::string::npos; start = lf + 1)
                frames.push_back(t.stack.substr(start, lf - start));
            j["stack"] = frames;
        }
    }
    return j;
}

// The first of the loop devices' files under the mount, a hung one first; null for none.
json backing_json(const TaskScan& scan, int index) {
    const std::vector<const BackingFile*> files = backing_of(scan, index);
    if (files.empty()) return nullptr;
    const BackingFile& b = *files.front();
    json via = json::array();
    for (const std::string& name : b.via)
        via.push_back(device_node(name));
    const bool known = b.lower >= 0;
    return json{{"device", device_node(b.device)},
                {"file", b.file},
                {"mount", known ? json(scan.mounts[static_cast<size_t>(b.lower)].path) : json()},
                {"hung", mount_hung(scan, b.lower)},
                {"via", via}};
}

} // namespace

std::string scan_json(const TaskScan& scan, const std::vector<MountLine>& mounts, bool stack) {
    json j;
    j["time"] = utc_time(scan.wall_time);
    j["total"] = scan.tasks.size();
    j["hidden"] = scan_partial(scan); // total counts only the tasks this reader could see
    json tasks = json::array();
    for (const StuckTask& t : scan.tasks)
        tasks.push_back(task_json(scan, t, stack));
    j["tasks"] = tasks;
    json lines = json::array();
    for (const MountLine& m : mounts) {
        json line = m.mount ? mount_json(*m.mount)
                            : json{{"path", nullptr}, {"fstype", nullptr}, {"source", nullptr}};
        line["all_mounts"] = m.all;
        line["tasks"] = m.tasks;
        line["fuse_waiting"] = m.fuse_waiting < 0 ? json(nullptr) : json(m.fuse_waiting);
        line["longest_blocked_seconds"] =
            m.longest_seconds < 0 ? json(nullptr) : seconds_json(m.longest_seconds);
        line["fuse_connection"] = m.fuse ? json(m.fuse->id) : json(nullptr);
        add_servers_json(m, &line);
        line["mount_candidates"] = mount_paths_json(scan, m.candidates);
        line["backing"] = backing_json(scan, mount_index_of(scan, m));
        lines.push_back(line);
    }
    j["mounts"] = lines;
    // Invalid UTF-8 becomes U+FFFD; what would steer a terminal is escaped.
    return qk_json_escape_hidden(j.dump(-1, ' ', false, json::error_handler_t::replace));
}
