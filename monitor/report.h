#pragma once

#include <cstdio>

#include "monitor/scanner.h"

// Writes the fixed-width text report of one scan result to standard output and flushes it.
void print_report(const dst_t* records, int count, const char* status);

// The same report on another stream (flushed too).
void print_report(FILE* out, const dst_t* records, int count, const char* status);
