/*
 * Formats scan records as a text table on a given stream; the overload without a stream passes
 * standard output.
 */
#include "monitor/report.h"

void print_report(FILE* out, const dst_t* records, int count, const char* status, int total) {
    std::fprintf(out, "%s\n", qk_printable(status).c_str());
    // Width 8 for the age matches the rows' 7 characters plus "s".
    std::fprintf(out, "  %6s %-16s %-14s %8s\n", "PID", "COMMAND", "WCHAN", "PROC-AGE");
    if (count == 0) std::fprintf(out, "  (none - no process is stuck in uninterruptible sleep)\n");
    for (int i = 0; i < count; ++i)
        std::fprintf(out, "  %6d %-16s %-14s %7.1fs\n", records[i].pid,
                     qk_printable(records[i].comm).c_str(), qk_printable(records[i].wchan).c_str(),
                     records[i].age);
    // The default total of 0 never exceeds the count, so it adds no line.
    if (total > count) std::fprintf(out, "  (%d more not listed)\n", total - count);
    std::fflush(out);
}

void print_report(const dst_t* records, int count, const char* status, int total) {
    print_report(stdout, records, count, status, total);
}
