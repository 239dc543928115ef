#include "monitor/report.h"

void print_report(FILE* out, const dst_t* records, int count, const char* status) {
    std::fprintf(out, "%s\n", status);
    std::fprintf(out, "  %6s %-16s %-14s %8s\n", "PID", "COMMAND", "WCHAN", "PROC-AGE");
    if (count == 0) std::fprintf(out, "  (none - no process is stuck in uninterruptible sleep)\n");
    for (int i = 0; i < count; ++i)
        std::fprintf(out, "  %6d %-16s %-14s %7.1fs\n", records[i].pid, records[i].comm,
                     records[i].wchan, records[i].age);
    std::fflush(out);
}

void print_report(const dst_t* records, int count, const char* status) {
    print_report(stdout, records, count, status);
}
