#include "why/output_text.h"

#include <algorithm>
#include <cstring>

#include "proc/cause_text.h"
#include "proc/printable.h"
#include "why/backing_lines.h"
#include "why/times.h"

namespace {

std::string seconds_text(double seconds) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1fs", seconds);
    return buf;
}

std::string blocked_text(const StuckTask& t) {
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

std::string syscall_text(const StuckTask& t) {
    if (t.kernel_thread) return "kernel";
    if (!t.syscall.known) return "?";
    if (t.syscall.nr < 0) return "none";
    if (t.syscall_name) return t.syscall_name;
    return std::to_string(t.syscall.nr);
}

std::string name_text(const StuckTask& t) {
    std::string name = qk_printable(t.comm);
    if (std::strcmp(t.comm, t.process) != 0) name += " (" + qk_printable(t.process) + ")";
    return name;
}

// The processes holding the line's FUSE connection: "PID NAME STATE", comma-separated.
std::string server_text(const MountLine& m) {
    return m.fuse ? qk_printable(fuse_servers_text(*m.fuse)) : "-";
}

void print_stack(FILE* out, const StuckTask& t, const TextSettings& settings) {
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

// Rows of printable cells, written with each column as wide as its widest cell; `right` marks
// the columns aligned to the right. The last column is not padded.
class Table {
  public:
    explicit Table(std::vector<bool> right) : right_(std::move(right)) {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    // The lines of rows [from, to), after the widths of all rows.
    void print(FILE* out, size_t from, size_t to) const {
        std::vector<size_t> widths(right_.size(), 0);
        for (const auto& row : rows_)
            for (size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], qk_columns(row[c]));
        for (size_t r = from; r < to; ++r) {
            std::string line;
            const auto& row = rows_[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const std::string pad(widths[c] - qk_columns(row[c]), ' ');
                if (c > 0) line += ' ';
                if (right_[c]) line += pad;
                line += row[c];
                if (!right_[c] && c + 1 < row.size()) line += pad;
            }
            line += '\n';
            std::fputs(line.c_str(), out);
        }
    }
    size_t size() const { return rows_.size(); }
    std::vector<std::string>& rows_back() { return rows_.back(); }

  private:
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace

std::string mount_field_text(const std::string& field) {
    std::string out;
    for (char c : field) {
        if (c == ' ')
            out += "\\040";
        else if (c == '\t')
            out += "\\011";
        else if (c == '\n')
            out += "\\012";
        else if (c == '\\')
            out += "\\134";
        else
            out += c;
    }
    return qk_printable(out);
}

void print_text(FILE* out, const TaskScan& scan, const std::vector<MountLine>& mounts,
                const TextSettings& settings) {
    const size_t waiting = tasks_in_state(scan, 'S');
    std::fprintf(out, "hangscope-why %s: %zu task(s) in state D", utc_time(scan.wall_time).c_str(),
                 scan.tasks.size() - waiting);
    if (waiting > 0) std::fprintf(out, ", %zu waiting for a FUSE server in state S", waiting);
    if (settings.min_blocked > 0)
        std::fprintf(out, " blocked at least %s", seconds_text(settings.min_blocked).c_str());
    std::fputs("\n", out);

    Table tasks({true, true, false, false, false, false, false, false});
    tasks.add({"PID", "TID", "STATE", "NAME", "BLOCKED", "WCHAN", "SYSCALL", "FILE"});
    for (const StuckTask& t : scan.tasks)
        tasks.add({std::to_string(t.pid), std::to_string(t.tid), std::string(1, t.state),
                   name_text(t), blocked_text(t), t.wchan[0] ? qk_printable(t.wchan) : "?",
                   syscall_text(t), t.fd < 0 ? "-" : qk_printable(t.file)});
    tasks.print(out, 0, 1);
    if (scan.tasks.empty())
        std::fputs(settings.partial ? "  (none seen - not every task could be seen)\n"
                                    : "  (none - no task is stuck in uninterruptible sleep)\n",
                   out);
    for (size_t i = 0; i < scan.tasks.size(); ++i) {
        tasks.print(out, i + 1, i + 2);
        if (settings.stack) print_stack(out, scan.tasks[i], settings);
    }
    if (mounts.empty()) return;
    std::fputs("\n", out);
    // The servers only while some FUSE connection keeps tasks waiting.
    const bool servers = std::any_of(mounts.begin(), mounts.end(),
                                     [](const MountLine& m) { return m.fuse != nullptr; });
    Table lines({false, false, false, true, true, false, false});
    lines.add({"MOUNT", "TYPE", "SOURCE", "TASKS", "WAITING", "LONGEST"});
    if (servers) lines.rows_back().push_back("SERVER");
    for (const MountLine& m : mounts) {
        lines.add({m.mount ? mount_field_text(m.mount->path) : unmounted_name(m),
                   m.mount ? qk_printable(m.mount->fstype) : "-",
                   m.mount ? mount_field_text(m.mount->source) : "-", std::to_string(m.tasks),
                   m.fuse_waiting < 0 ? "-" : std::to_string(m.fuse_waiting),
                   m.longest_seconds < 0 ? "-" : seconds_text(m.longest_seconds)});
        if (servers) lines.rows_back().push_back(server_text(m));
    }
    lines.print(out, 0, lines.size());
    for (const MountLine& m : mounts)
        if (m.fuse && m.fuse->servers_known && m.fuse->servers.empty())
            std::fprintf(out, "%s: %s (%s; pending calls then fail with ENOTCONN)\n",
                         m.mount ? mount_field_text(m.mount->path).c_str()
                                 : unmounted_name(m).c_str(),
                         kNoFuseServer, fuse_abort_command(m.fuse->id).c_str());
    const std::vector<std::string> backing = backing_lines(scan, mounts);
    if (!backing.empty()) std::fputs("\n", out);
    for (const std::string& line : backing)
        std::fprintf(out, "%s\n", line.c_str());
}
