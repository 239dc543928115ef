#pragma once

#include <cstdio>
#include <string>

#include "proc/printable.h"
#include "monitor/scanner.h"

// Writes the fixed-width text report of one scan result to standard output and flushes it.
// `total` is the number of D-state processes found; when it exceeds `count`, one line after
// the records says how many were left out.
void print_report(const dst_t* records, int count, const char* status, int total = 0);

// The same report on another stream (flushed too).
void print_report(FILE* out, const dst_t* records, int count, const char* status, int total = 0);
