#include "monitor/details.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

std::string seconds(double s) {
    return s < 0 ? std::string("?") : format("%.1fs", s);
}

std::string mount_text(const DstMount& m) {
    return "mount " + m.path + " (" + m.fstype + " " + m.source + ")";
}

// "pid 2551 (python3): 1 of 4 threads stuck, blocked 81.8s, in read"; the process age stands
// in for a blocked time the scheduler does not tell.
std::string process_line(const dst_t& rec, const DstWait& wait) {
    std::string line = format("pid %d (%s): %d of %d thread%s stuck, ", rec.pid, rec.comm,
                              rec.stuck, rec.threads, rec.threads == 1 ? "" : "s");
    line += rec.blocked >= 0 ? "blocked " + seconds(rec.blocked)
                             : "blocked time unknown (process age " + seconds(rec.age) + ")";
    line += wait.syscall.empty() ? ", system call unknown" : ", in " + wait.syscall;
    return line;
}

std::string file_line(const DstWait& wait, const DstDetails& details) {
    const bool known = wait.mount >= 0 && wait.mount < static_cast<int>(details.mounts.size());
    if (wait.file.empty()) return "no file or mount known";
    return "file " + wait.file +
           (known ? " on " + mount_text(details.mounts[wait.mount]) : ", mount unknown");
}

std::string busiest_line(const DstDetails& details) {
    if (details.busiest < 0 || details.busiest >= static_cast<int>(details.mounts.size()))
        return "";
    return format("%s: %d task%s stuck, longest %s",
                  mount_text(details.mounts[details.busiest]).c_str(), details.busiest_tasks,
                  details.busiest_tasks == 1 ? "" : "s", seconds(details.busiest_longest).c_str());
}

std::string last_line(int count, const DstDetails& details, int first, int last) {
    std::string line;
    if (first > 1 || last < count) line = format("rows %d-%d of %d, ", first, last, count);
    if (details.example) return line + "example data, not a scan";
    char when[16];
    clock_time(details.scanned, when);
    return line + "scanned " + when;
}

} // namespace

std::vector<std::string> details_lines(const dst_t* records, int count, int selected,
                                       const DstDetails& details, int first, int last) {
    std::vector<std::string> lines(kDetailLines);
    if (count <= 0) return lines;
    if (selected >= 0 && selected < count) {
        const DstWait wait =
            selected < static_cast<int>(details.waits.size()) ? details.waits[selected] : DstWait{};
        const std::string example = details.example ? "example: " : "";
        lines[0] = example + process_line(records[selected], wait);
        lines[1] = example + file_line(wait, details);
    }
    lines[2] = busiest_line(details);
    if (details.example && !lines[2].empty()) lines[2] = "example: " + lines[2];
    lines[3] = last_line(count, details, first, last);
    // No gap where a line has nothing to say.
    std::vector<std::string> kept;
    for (std::string& line : lines)
        if (!line.empty()) kept.push_back(std::move(line));
    kept.resize(lines.size());
    return kept;
}
