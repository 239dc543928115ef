#pragma once
#include <cstddef>

// One process found in state D (uninterruptible sleep).
struct dst_t {
    int pid;
    char comm[64];
    char wchan[64];
    double age; // seconds since the process started, never negative
};

// The most records one scan fills; callers pass an array of this many.
constexpr int kDstMax = 128;

// Scans /proc for processes in state D. `records` holds kDstMax entries, `status` 128 bytes,
// `summary` 256 bytes. Returns the number of records filled, or -1 (with the error text in
// `status` and an empty `summary`) when /proc/uptime or /proc cannot be read.
int scan_dstate(dst_t* records, char* status, char* summary);

// The same scan over another tree laid out like /proc (the tests' fake trees).
int scan_dstate_at(const char* root, dst_t* records, char* status, char* summary);

// Parses one whole stat text of a process (`size` bytes, not terminated, any bytes) into
// `rec`'s comm and age; false when the process is not in state D or the text does not parse.
bool parse_stat(const char* text, size_t size, double uptime, double ticks_per_second, dst_t* rec);
