#pragma once

#include <cstdio>
#include <string>

#include "monitor/scanner.h"

// `text` with every control byte (below 0x20, and 0x7f) shown as "?", as ps shows process
// names: a name or wait channel from /proc must not reach a terminal or a window raw.
std::string printable_text(const char* text);

// Writes the fixed-width text report of one scan result to standard output and flushes it.
// `total` is the number of D-state processes found; when it exceeds `count`, one line after
// the records says how many were left out.
void print_report(const dst_t* records, int count, const char* status, int total = 0);

// The same report on another stream (flushed too).
void print_report(FILE* out, const dst_t* records, int count, const char* status, int total = 0);
