#pragma once
// What the details band below the summary tells beyond the rows: for the selected process its
// stuck threads, how long they have been blocked, the system call, the file, the mount and
// what holds that up (its FUSE server, the file behind its loop device); the mount with the
// most stuck tasks; the tasks waiting for FUSE servers in state S, which are not listed; wait
// channels hidden from this user; which rows are shown; and when the scan was made.
#include <ctime>
#include <string>
#include <vector>

#include "monitor/scanner.h"
#include "proc/tasks.h"

// Lines of the band.
constexpr int kDetailLines = 4;

struct DstMount {
    std::string path, fstype, source;
};

// The wait of one listed process's longest-blocked stuck thread.
struct DstWait {
    std::string syscall; // empty: unknown, or in no system call
    std::string file;    // the file that call works on; empty: none or unknown
    int mount = -1;      // index into DstDetails::mounts; -1: unknown
};

struct DstDetails {
    std::vector<DstWait> waits; // one per record, in the records' order
    std::vector<DstMount> mounts;
    int busiest = -1; // the mount with the most stuck tasks; -1: none known
    int busiest_tasks = 0;
    double busiest_longest = -1; // seconds; -1: unknown
    bool example = false;        // made up, not read from /proc
    std::time_t scanned = 0;
    // Listed processes whose wait channel the kernel hides from this user (another user's,
    // readable by root only): they show "?".
    int hidden_waits = 0;
    TaskScan scan; // the scan the records came from: every stuck task found
    // Per record, its process's stuck threads, longest-blocked first: indices into scan.tasks.
    std::vector<std::vector<int>> stuck_tasks;
};

// The waits of the `count` records' stuck threads and the busiest of their mounts, from the
// scan that found the records (kept in the result). Where the tree cannot tell (a tree
// written elsewhere) the waits are unknown.
DstDetails read_details(const dst_t* records, int count, TaskScan scan);

// `t` as the clock time of this machine's zone, "HH:MM:SS" into `out` (empty when it cannot be
// told); per system.
void clock_time(std::time_t t, char (&out)[16]);

// A stretch of one band line; a path may lose its middle when the line is too wide.
struct BandPiece {
    std::string text;
    bool path = false;
};
using BandLine = std::vector<BandPiece>;

// What the band tells beyond the records and their details.
struct BandContext {
    int total = 0;          // processes found, listed or not; fewer than listed: as many
    bool keep_time = false; // the scan's time also when nothing is stuck (rescans go on)
    bool paused = false;    // rescans wait while the example data are shown
    std::string gone;       // the selected process that is no longer listed ("pid 4321 (dd)")
};

// The band's lines for the record `selected` of `count` (none when out of range), rows
// `first` to `last` (counted from 1) being shown: kDetailLines lines, those with something to
// say first; all empty when count is 0 and the context has nothing to say either. When more
// have something to say than fit, the selected process's and its cause's win, then the rows
// not listed, the hidden wait channels, the waiters in state S, the time, the busiest mount.
std::vector<BandLine> details_band(const dst_t* records, int count, int selected,
                                   const DstDetails& details, int first, int last,
                                   const BandContext& context = {});
// The line's pieces joined.
std::string band_text(const BandLine& line);
