#include "why/output_prometheus.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "proc/whole_file.h"

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned min;
    if (c < 0x80) return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    unsigned cp = c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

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
        const size_t n = utf8_length(text, i);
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

std::string prometheus_text(const WhyScan& scan, const std::vector<MountLine>& mounts) {
    std::string out;
    metric_head(&out, "hangscope_blocked_tasks",
                "Tasks (threads) in state D, uninterruptible sleep, that count as blocked.");
    out += "hangscope_blocked_tasks " + std::to_string(scan.tasks.size()) + "\n";

    metric_head(&out, "hangscope_blocked_longest_seconds",
                "The longest time a blocked task has been blocked, 0 when none.");
    out += "hangscope_blocked_longest_seconds " + number(longest_blocked(scan), 3) + "\n";

    // Mounts of other namespaces can carry the same labels: one series each, summed.
    std::map<std::tuple<std::string, std::string, std::string>, int> by_mount;
    for (const MountLine& m : mounts)
        by_mount[{m.mount->path, m.mount->fstype, m.mount->source}] += m.tasks;
    metric_head(&out, "hangscope_blocked_tasks_by_mount",
                "Blocked tasks whose system call works on a file of this mount.");
    for (const auto& [labels, count] : by_mount)
        out += "hangscope_blocked_tasks_by_mount{mountpoint=\"" + label_value(std::get<0>(labels)) +
               "\",fstype=\"" + label_value(std::get<1>(labels)) + "\",source=\"" +
               label_value(std::get<2>(labels)) + "\"} " + std::to_string(count) + "\n";

    std::map<std::string, int> by_wchan;
    for (const WhyTask& t : scan.tasks)
        ++by_wchan[label_value(t.wchan)];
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
