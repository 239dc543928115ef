#include "why/output_text.h"

#include <cstring>

#include "proc/printable.h"
#include "why/times.h"

namespace {

const char* const kTaskFormat = "%7s %7s %-20s %-17s %-22s %-12s %s\n";
const char* const kMountFormat = "%-24s %-14s %-24s %5s %s\n";

std::string seconds_text(double seconds) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1fs", seconds);
    return buf;
}

std::string blocked_text(const WhyTask& t) {
    switch (t.blocked_source) {
    case BlockedSource::scheduler:
        return seconds_text(t.blocked_seconds) + " scheduler";
    case BlockedSource::observed:
        return ">=" + seconds_text(t.blocked_seconds) + " observed";
    case BlockedSource::none:
        break;
    }
    return "-";
}

std::string syscall_text(const WhyTask& t) {
    if (t.kernel_thread) return "kernel";
    if (!t.syscall.known) return "?";
    if (t.syscall.nr < 0) return "none";
    if (t.syscall_name) return t.syscall_name;
    return std::to_string(t.syscall.nr);
}

std::string name_text(const WhyTask& t) {
    std::string name = qk_printable(t.comm);
    if (std::strcmp(t.comm, t.process) != 0) name += " (" + qk_printable(t.process) + ")";
    return name;
}

void print_stack(FILE* out, const WhyTask& t, const TextSettings& settings) {
    if (!t.stack_read) {
        std::fprintf(out, "        cannot read %s/%d/task/%d/stack: %s\n",
                     qk_printable(settings.proc).c_str(), t.pid, t.tid,
                     std::strerror(t.stack_errno));
        return;
    }
    size_t start = 0;
    for (size_t lf; (lf = t.stack.find('\n', start)) != std::string::npos; start = lf + 1)
        std::fprintf(out, "        %s\n", qk_printable(t.stack.substr(start, lf - start)).c_str());
}

} // namespace

void print_text(FILE* out, const WhyScan& scan, const std::vector<MountLine>& mounts,
                const TextSettings& settings) {
    std::fprintf(out, "hangscope-why %s: %zu task(s) in state D", utc_time(scan.wall_time).c_str(),
                 scan.tasks.size());
    if (settings.min_blocked > 0)
        std::fprintf(out, " blocked at least %s", seconds_text(settings.min_blocked).c_str());
    std::fputs("\n", out);
    std::fprintf(out, kTaskFormat, "PID", "TID", "NAME", "BLOCKED", "WCHAN", "SYSCALL", "FILE");
    if (scan.tasks.empty())
        std::fputs("  (none - no task is stuck in uninterruptible sleep)\n", out);
    for (const WhyTask& t : scan.tasks) {
        const std::string file = t.fd < 0 ? "-" : qk_printable(t.file);
        std::fprintf(out, kTaskFormat, std::to_string(t.pid).c_str(), std::to_string(t.tid).c_str(),
                     name_text(t).c_str(), blocked_text(t).c_str(), qk_printable(t.wchan).c_str(),
                     syscall_text(t).c_str(), file.c_str());
        if (settings.stack) print_stack(out, t, settings);
    }
    if (!mounts.empty()) {
        std::fputs("\n", out);
        std::fprintf(out, kMountFormat, "MOUNT", "TYPE", "SOURCE", "TASKS", "LONGEST");
        for (const MountLine& m : mounts)
            std::fprintf(out, kMountFormat, qk_printable(m.mount->path).c_str(),
                         qk_printable(m.mount->fstype).c_str(),
                         qk_printable(m.mount->source).c_str(), std::to_string(m.tasks).c_str(),
                         m.longest_seconds < 0 ? "-" : seconds_text(m.longest_seconds).c_str());
    }
}
