/*
 * Composes the text of the details band from a finished scan. Small helpers each build a line out
 * of pieces, marking those that are paths so that a later fit can shorten them; an empty line
 * means there is nothing to say. details_band collects the lines in display order with a rank,
 * drops the lowest ranked when there are too many, and fills a fixed number of places. It reads
 * waits, stuck threads and mounts by index, so these must come from the same scan as the records.
 */
#include "monitor/details.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "proc/backing.h"
#include "proc/cause_text.h"
#include "proc/fuse_mounts.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is cut at 511 bytes, which a long argument can reach.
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

// The stuck threads of a process of several, longest-blocked first: "tid 17001 io-worker,
// +2 more"; empty when none is known.
std::string threads_text(const DstDetails& details, const std::vector<int>& stuck) {
    if (stuck.empty()) return "";
    // The indices are already sorted longest-blocked first by read_details, so the front one is
    // the thread to name.
    const StuckTask& first = details.scan.tasks[static_cast<size_t>(stuck.front())];
    std::string text = format("tid %d %s", first.tid, first.comm);
    if (stuck.size() > 1) text += format(", +%d more", static_cast<int>(stuck.size()) - 1);
    return text;
}

// "pid 2551 (python3): 1 of 4 threads stuck (tid 2553 io-worker), blocked 81.8s, in read";
// the process age stands in for a blocked time the scheduler does not tell.
BandLine process_line(const dst_t& rec, const DstWait& wait, const std::string& threads) {
    // The plural follows the process's thread count, not the stuck ones: "1 of 4 threads", "1 of 1
    // thread".
    std::string line = format("pid %d (%s): %d of %d thread%s stuck", rec.pid, rec.comm, rec.stuck,
                              rec.threads, rec.threads == 1 ? "" : "s");
    // A process of one thread is that thread.
    if (rec.threads > 1 && !threads.empty()) line += " (" + threads + ")";
    line += rec.blocked >= 0 ? ", blocked " + seconds(rec.blocked)
                             : ", blocked time unknown (process age " + seconds(rec.age) + ")";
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

// An empty server list counts as no server only when the servers are known; the line then adds the
// abort command for connection `c.id`. With unknown servers the text goes without the "server"
// prefix.
BandLine server_line(const FuseConnection& c) {
    if (c.servers_known && c.servers.empty())
        return text(std::string(kNoFuseServer) + " (" + fuse_abort_command(c.id) + ")");
    if (!c.servers_known) return text(fuse_servers_text(c));
    return text((c.servers.size() > 1 ? "servers " : "server ") + fuse_servers_text(c));
}

// What holds up the mount at `mount` (of the scan's mounts): the servers of its FUSE
// connection; or the file behind its loop device, and the servers of that file's mount.
std::vector<BandLine> cause_lines(const TaskScan& scan, int mount) {
    // A hung connection of the mount itself settles the cause; backing files are looked at only
    // without one, and of several only the first is told.
    if (const FuseConnection* c = hung_connection(scan, mount)) return {server_line(*c)};
    const std::vector<const BackingFile*> files = backing_of(scan, mount);
    if (files.empty()) return {};
    std::vector<BandLine> lines(1);
    for (const CausePiece& piece : backing_sentence(scan, *files.front()))
        lines[0].push_back(
            {piece.text, piece.kind == CausePiece::mount || piece.kind == CausePiece::file});
    const int lower = files.front()->lower;
    if (const FuseConnection* c = hung_connection(scan, lower)) {
        // The lower mount's path leads the line, since these servers belong to it and not to the
        // selected mount.
        BandLine line = {{scan.mounts[static_cast<size_t>(lower)].path, true}, {": ", false}};
        append(line, server_line(*c));
        lines.push_back(std::move(line));
    }
    return lines;
}

// The tasks the rows leave out: those waiting for a FUSE server in state S.
BandLine fuse_waiters_line(const TaskScan& scan, bool after_rows) {
    const int n = static_cast<int>(tasks_in_state(scan, 'S'));
    if (n == 0) return {};
    return text(format("%s%d %s in state S", after_rows ? "and " : "", n,
                       n == 1 ? "task waits on a FUSE server" : "tasks wait on FUSE servers"));
}

// With 30 records, 50 processes found and rows 1 to 20 shown this gives "rows 1-20 of 50, 20 not
// listed (hangscope-why lists them all), scanned 12:00:00"; with every row in view and none left
// out only the last part remains.
BandLine last_line(int count, const DstDetails& details, int first, int last,
                   const BandContext& context) {
    std::string line;
    // A total below the listed count, such as the default 0, is taken as the listed count.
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

// An empty line stays empty; a prefix alone would pass for something to say and take a place in
// the band.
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
    // Which lines win a place when more have something to say than the band holds: those of
    // the selected process and the cause first; the lines keep their order.
    enum Rank { kSelected, kCause, kRows, kHidden, kWaiters, kTime, kBusiest };
    std::vector<std::pair<Rank, BandLine>> said;
    const auto say = [&](Rank rank, BandLine line) {
        if (!band_text(line).empty()) said.emplace_back(rank, std::move(line));
    };
    const BandLine waiters = fuse_waiters_line(details.scan, count > 0);
    std::vector<BandLine> lines(kDetailLines);
    // Blank lines, not an empty vector: the caller gets kDetailLines lines in every case.
    if (count <= 0 && !context.keep_time && context.gone.empty() && waiters.empty()) return lines;
    const std::string example = details.example ? "example: " : "";
    if (selected >= 0 && selected < count) {
        // A record without an entry gets the default wait: no call, no file, mount -1.
        const DstWait wait =
            selected < static_cast<int>(details.waits.size()) ? details.waits[selected] : DstWait{};
        const std::string threads =
            selected < static_cast<int>(details.stuck_tasks.size())
                ? threads_text(details, details.stuck_tasks[static_cast<size_t>(selected)])
                : "";
        say(kSelected, with_prefix(example, process_line(records[selected], wait, threads)));
        say(kSelected, with_prefix(example, file_line(wait, details)));
        for (BandLine& line : cause_lines(details.scan, wait.mount))
            say(kCause, std::move(line));
    } else if (!context.gone.empty()) {
        say(kSelected, text(context.gone + " is no longer listed: it ended or is no longer stuck"));
    }
    if (count > 0) say(kBusiest, with_prefix(example, busiest_line(details)));
    say(kWaiters, waiters);
    if (details.hidden_waits > 0)
        say(kHidden, text("wait channels of other users' tasks need root"));
    const BandLine rows = last_line(count, details, first, last, context);
    // The rank hangs on the wording of last_line: a line that begins with "scanned " tells the
    // time alone and gives way early, while one with a row range, a count left out or the example
    // notice ranks as kRows.
    say(band_text(rows).rfind("scanned ", 0) == 0 ? kTime : kRows, rows);

    // Sorted twice: by rank to choose the lines, then by index to bring them back into display
    // order. With process, file, cause, busiest, waiters and rows said as 0 to 5, the ranks give
    // 0, 1, 2, 5, 4, 3; the first four stay, so the waiters and the busiest mount are dropped.
    std::vector<size_t> order(said.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so that of equal ranks the line said first wins the place.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return said[a].first < said[b].first; });
    if (order.size() > lines.size()) order.resize(lines.size());
    std::sort(order.begin(), order.end());
    // No gap where a line has nothing to say.
    for (size_t i = 0; i < order.size(); ++i)
        lines[i] = std::move(said[order[i]].second);
    return lines;
}
