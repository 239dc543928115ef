#include "why/output_prometheus.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "proc/whole_file.h"

#include "proc/printable.h"

namespace {

void metric_head(std::string* out, const char* name, const char* help) {
    *out += "# HELP ";
    *out += name;
    *out += ' ';
    *out += help;
    *out += "\n# TYPE ";
    *out += name;
    *out += " gauge\n";
}

// `v` with `decimals` digits after the point.
std::string number(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

} // namespace

std::string label_value(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = qk_utf8_length(text, i);
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out.append(text, i, n);
        i += n;
    }
    return out;
}

std::string prometheus_text(const TaskScan& scan, const std::vector<MountLine>& mounts) {
    std::string out;
    metric_head(&out, "hangscope_blocked_tasks",
                "Tasks (threads) that count as blocked: in state D, uninterruptible sleep, or in "
                "state S waiting for a FUSE server.");
    for (const char* state : {"D", "S"})
        out += std::string("hangscope_blocked_tasks{state=\"") + state + "\"} " +
               std::to_string(tasks_in_state(scan, *state)) + "\n";

    metric_head(&out, "hangscope_tasks_hidden",
                "1 when the scan could not see every task (a /proc that hides other users' tasks, "
                "wait channels hidden from this user, or no process at all), so the counts may be "
                "short; else 0.");
    out += std::string("hangscope_tasks_hidden ") + (scan_partial(scan) ? "1" : "0") + "\n";

    metric_head(&out, "hangscope_blocked_longest_seconds",
                "The longest time a blocked task has been blocked, 0 when none.");
    out += "hangscope_blocked_longest_seconds " + number(longest_blocked(scan), 3) + "\n";

    // Mounts of other namespaces can carry the same labels: one series each, summed (the
    // longest time the longest of them). The tasks whose mount is not known have empty labels.
    // A hung FUSE connection not mounted here is named by its number.
    struct ByMount {
        int tasks = 0;
        double longest = 0;
        int server_running = -1; // -1: no FUSE connection waiting, or its server not known
    };
    using Labels = std::tuple<std::string, std::string, std::string>;
    std::map<Labels, ByMount> by_mount;
    for (const MountLine& m : mounts) {
        ByMount& b = m.mount           ? by_mount[{m.mount->path, m.mount->fstype, m.mount->source}]
                     : m.fuse || m.all ? by_mount[{unmounted_name(m), "", ""}]
                                       : by_mount[{"", "", ""}];
        b.tasks += m.tasks;
        b.longest = std::max(b.longest, m.longest_seconds);
        if (m.fuse && m.fuse->servers_known) {
            const bool answers =
                std::any_of(m.fuse->servers.begin(), m.fuse->servers.end(),
                            [](const FuseServer& s) { return fuse_server_can_answer(s.state); });
            b.server_running = std::max(b.server_running, answers ? 1 : 0);
        }
    }
    auto mount_labels = [](const Labels& labels) {
        return "{mountpoint=\"" + label_value(std::get<0>(labels)) + "\",fstype=\"" +
               label_value(std::get<1>(labels)) + "\",source=\"" +
               label_value(std::get<2>(labels)) + "\"} ";
    };
    metric_head(&out, "hangscope_blocked_tasks_by_mount",
                "Blocked tasks that wait on this mount (all labels empty: mount not known; "
                "mountpoint \"(all mounts)\": sync(2), which waits for every mount).");
    for (const auto& [labels, b] : by_mount)
        out += "hangscope_blocked_tasks_by_mount" + mount_labels(labels) + std::to_string(b.tasks) +
               "\n";
    metric_head(&out, "hangscope_blocked_longest_seconds_by_mount",
                "The longest time a blocked task of this mount has been blocked, 0 when none "
                "is known.");
    for (const auto& [labels, b] : by_mount)
        out += "hangscope_blocked_longest_seconds_by_mount" + mount_labels(labels) +
               number(b.longest, 3) + "\n";

    metric_head(&out, "hangscope_fuse_server_running",
                "1 when a process that holds this hung FUSE mount's connection can answer "
                "(running or asleep), 0 when each is stopped, traced or dead, or none holds it.");
    for (const auto& [labels, b] : by_mount)
        if (b.server_running >= 0)
            out += "hangscope_fuse_server_running" + mount_labels(labels) +
                   std::to_string(b.server_running) + "\n";

    std::map<std::string, int> by_wchan;
    for (const StuckTask& t : scan.tasks)
        if (t.wchan[0]) ++by_wchan[label_value(t.wchan)]; // a hidden one is no series
    metric_head(&out, "hangscope_blocked_tasks_by_wchan",
                "Blocked tasks by the kernel function they wait in.");
    for (const auto& [wchan, count] : by_wchan)
        out += "hangscope_blocked_tasks_by_wchan{wchan=\"" + wchan + "\"} " +
               std::to_string(count) + "\n";

    metric_head(&out, "hangscope_scan_duration_seconds", "How long the last scan of /proc took.");
    out += "hangscope_scan_duration_seconds " + number(scan.duration, 6) + "\n";

    metric_head(&out, "hangscope_last_scan_timestamp_seconds",
                "When the last scan started, in seconds since 1970.");
    out += "hangscope_last_scan_timestamp_seconds " + number(scan.wall_time, 3) + "\n";
    return out;
}

bool replace_file(const std::string& path, const std::string& text, std::string* error) {
    std::string why;
    if (replace_whole_file(path, text.data(), text.size(), why)) return true;
    *error = "cannot write " + path + ": " + why;
    return false;
}
