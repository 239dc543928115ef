#pragma once
// The stat file of a task (/proc/PID/stat, /proc/PID/task/TID/stat) and the names of the
// /proc entries that are tasks. Plain text parsing with no system call, so that it builds on
// every system the programs build on.
#include <cstddef>

// What a stat text says, as far as the programs use it.
struct ProcStat {
    char state = 0;
    char comm[64] = "";                 // from after the first "(" to before the last ")"
    unsigned long flags = 0;            // field 9 of proc(5)
    long threads = 0;                   // field 20
    unsigned long long start_ticks = 0; // field 22: clock ticks since boot
    int cpu = -1; // field 39: the CPU it last ran on; -1 when the text does not say
};

// Parses one stat text of `size` bytes: any bytes, NUL and line feeds included, no terminator
// needed, nothing outside them read. The name is the kernel's raw bytes and may hold ")",
// spaces and line feeds: only the last ")" ends it, and the state is the character after the
// space that follows. With `full` false and a state other than D, only the state is read;
// otherwise comm (cut to 63 bytes, empty when there is no "(" before the ")") and fields 4 to
// 22, each of which must be a number (as sscanf's "%llu" reads one), and the CPU from field
// 39 where fields 23 to 39 are numbers too (older kernels and other trees may stop early).
// False when the text does not parse.
bool parse_proc_stat(const char* text, size_t size, bool full, ProcStat* st);

// True when `name` spells a pid as the kernel writes one: decimal digits only, no leading zero,
// and a value that fits a pid (an int). "12abc", "012", "0" and "99999999999" are no task.
bool proc_entry_pid(const char* name, int* pid);
