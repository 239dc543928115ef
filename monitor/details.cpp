#include "monitor/details.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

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

BandLine text(std::string s) {
    return {{std::move(s), false}};
}

void append(BandLine& line, const BandLine& more) {
    line.insert(line.end(), more.begin(), more.end());
}

BandLine mount_text(const DstMount& m) {
    return {{"mount ", false},
            {m.path, true},
            {" (" + m.fstype + " ", false},
            {m.source, true},
            {")", false}};
}

// "pid 2551 (python3): 1 of 4 threads stuck, blocked 81.8s, in read"; the process age stands
// in for a blocked time the scheduler does not tell.
BandLine process_line(const dst_t& rec, const DstWait& wait) {
    std::string line = format("pid %d (%s): %d of %d thread%s stuck, ", rec.pid, rec.comm,
                              rec.stuck, rec.threads, rec.threads == 1 ? "" : "s");
    line += rec.blocked >= 0 ? "blocked " + seconds(rec.blocked)
                             : "blocked time unknown (process age " + seconds(rec.age) + ")";
    line += wait.syscall.empty() ? ", system call unknown" : ", in " + wait.syscall;
    return text(line);
}

BandLine file_line(const DstWait& wait, const DstDetails& details) {
    const bool known = wait.mount >= 0 && wait.mount < static_cast<int>(details.mounts.size());
    if (wait.file.empty()) return text("no file or mount known");
    BandLine line = {{"file ", false}, {wait.file, true}};
    if (!known) {
        append(line, text(", mount unknown"));
        return line;
    }
    append(line, text(" on "));
    append(line, mount_text(details.mounts[wait.mount]));
    return line;
}

BandLine busiest_line(const DstDetails& details) {
    if (details.busiest < 0 || details.busiest >= static_cast<int>(details.mounts.size()))
        return {};
    BandLine line = mount_text(details.mounts[details.busiest]);
    append(line, text(format(": %d task%s stuck, longest %s", details.busiest_tasks,
                             details.busiest_tasks == 1 ? "" : "s",
                             seconds(details.busiest_longest).c_str())));
    return line;
}

BandLine last_line(int count, const DstDetails& details, int first, int last,
                   const BandContext& context) {
    std::string line;
    const int found = std::max(context.total, count);
    if (first > 1 || last < count || found > count)
        line = format("rows %d-%d of %d, ", first, last, found);
    if (found > count)
        line += format("%d not listed (hangscope-why lists them all), ", found - count);
    if (details.example)
        return text(line + (context.paused ? "example data, not a scan; rescans wait for Refresh"
                                           : "example data, not a scan"));
    char when[16];
    clock_time(details.scanned, when);
    return text(line + "scanned " + when);
}

BandLine with_prefix(const std::string& prefix, BandLine line) {
    if (!line.empty()) line.insert(line.begin(), BandPiece{prefix, false});
    return line;
}

} // namespace

std::string band_text(const BandLine& line) {
    std::string s;
    for (const BandPiece& piece : line)
        s += piece.text;
    return s;
}

std::vector<BandLine> details_band(const dst_t* records, int count, int selected,
                                   const DstDetails& details, int first, int last,
                                   const BandContext& context) {
    std::vector<BandLine> lines(kDetailLines);
    if (count <= 0 && !context.keep_time && context.gone.empty()) return lines;
    const std::string example = details.example ? "example: " : "";
    if (selected >= 0 && selected < count) {
        const DstWait wait =
            selected < static_cast<int>(details.waits.size()) ? details.waits[selected] : DstWait{};
        lines[0] = with_prefix(example, process_line(records[selected], wait));
        lines[1] = with_prefix(example, file_line(wait, details));
    } else if (!context.gone.empty()) {
        lines[0] = text(context.gone + " is no longer listed: it ended or is no longer stuck");
    }
    if (count > 0) lines[2] = with_prefix(example, busiest_line(details));
    lines[3] = last_line(count, details, first, last, context);
    // No gap where a line has nothing to say.
    std::vector<BandLine> kept;
    for (BandLine& line : lines)
        if (!band_text(line).empty()) kept.push_back(std::move(line));
    kept.resize(lines.size());
    return kept;
}
