#pragma once
// What the details band below the summary tells beyond the rows: for the selected process its
// stuck threads, how long they have been blocked, the system call, the file and the mount;
// the mount with the most stuck tasks; which rows are shown; and when the scan was made.
#include <ctime>
#include <string>
#include <vector>

#include "monitor/scanner.h"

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
};

// The waits of the `count` records' stuck threads, read from /proc at `proc_root`, and the
// busiest of their mounts. Where /proc cannot tell (on Windows, always) the waits are unknown.
DstDetails read_details(const char* proc_root, const dst_t* records, int count);

// The waits of the records' stuck threads and their mounts into `details` (whose waits hold one
// entry per record), as /proc at `proc_root` tells them; per system (on Windows, none).
void read_waits(const char* proc_root, const dst_t* records, int count, DstDetails* details);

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
// say first; all empty when count is 0 and the context has nothing to say either.
std::vector<BandLine> details_band(const dst_t* records, int count, int selected,
                                   const DstDetails& details, int first, int last,
                                   const BandContext& context = {});
// The line's pieces joined.
std::string band_text(const BandLine& line);
