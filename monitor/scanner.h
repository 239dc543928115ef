#pragma once

#include <cstddef>

// One process found in state D (uninterruptible sleep).
struct dst_t {
    int pid;
    char comm[64];  // the kernel's bytes, unescaped: printers make control bytes visible
    char wchan[64]; // likewise
    double age;     // seconds since the process started, never negative
    // Seconds its longest-stuck thread has been blocked, as the scheduler records it; -1 when
    // that cannot be read.
    double blocked = -1;
    int threads = 1; // threads of the process
    int stuck = 1;   // of them in state D
};

// The most records one scan fills; callers pass an array of this many.
constexpr int kDstMax = 128;

struct TaskScan;

// Scans /proc for processes in state D. `records` holds kDstMax entries, `status` 128 bytes,
// `summary` 256 bytes. Returns the number of records filled, or -1 (with the error text in
// `status` and an empty `summary`) when /proc/uptime or /proc cannot be read. The status and
// the summary count every D-state process, and the longest-stuck is chosen among all of them;
// when more are found than the records hold, the records are those stuck longest (blocked,
// or where the scheduler does not tell, their age; ties to the lower pid). The records stand
// in directory order.
int scan_dstate(dst_t* records, char* status, char* summary);

// The same, with the number of D-state processes found in `total` (more than the result when
// some were left out, 0 when the scan fails) and, when `tasks` is given, the scan that found
// them: every stuck task with its wait, the details of the same pass.
int scan_dstate(dst_t* records, char* status, char* summary, int* total, TaskScan* tasks = nullptr);

// The same scan over another tree laid out like /proc (the tests' fake trees).
int scan_dstate_at(const char* root, dst_t* records, char* status, char* summary,
                   int* total = nullptr, TaskScan* tasks = nullptr);

// Parses one whole /proc/PID/stat text of `size` bytes (any bytes, NUL and line feeds
// included, no terminator needed; nothing outside it is read). The command name is what lies
// between the first "(" and the last ")", cut to 63 bytes; the state and the start time
// (field 22, in ticks) follow the last ")". Fills `rec`'s comm and age (uptime minus the
// start time, never negative) and leaves its other fields alone. False when the process is
// not in state D or the text does not parse.
bool parse_stat(const char* text, size_t size, double uptime, double ticks_per_second, dst_t* rec);
