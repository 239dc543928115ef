// The text report's exact bytes, on a stream and on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "monitor/report.h"
#include "support/text_files.h"

namespace {

const char* const kHeader = "     PID COMMAND          WCHAN          PROC-AGE\n";

struct Row {
    const char* name;
    std::vector<dst_t> records;
    const char* status;
    std::string expected;
    int total = 0; // processes found, when more than the records
};

// A full scan (kDstMax records) of `total` processes, and the report's lines of its records.
Row full_scan(const char* name, int total, const char* last_line) {
    Row row{name,
            {},
            "hangscope: many process(es) in D-state now",
            std::string("hangscope: many process(es) in D-state now\n") + kHeader,
            total};
    for (int i = 0; i < kDstMax; ++i) {
        row.records.push_back({100000 + i, "p", "w", 1.0});
        row.expected +=
            "  " + std::to_string(100000 + i) + " p                w                  1.0s\n";
    }
    row.expected += last_line;
    return row;
}

std::vector<Row> rows() {
    return {
        full_scan("one process more than a full scan holds", kDstMax + 1,
                  "  (1 more not listed)\n"),
        full_scan("exactly a full scan", kDstMax, ""),
        {"the two example records",
         {{4321, "dd", "wait_on_page", 183.4}, {9876, "rsync", "do_sys_poll", 42.0}},
         "hangscope: mock log -- 2 sample processes",
         std::string("hangscope: mock log -- 2 sample processes\n") + kHeader +
             "    4321 dd               wait_on_page     183.4s\n"
             "    9876 rsync            do_sys_poll       42.0s\n"},
        {"no record",
         {},
         "hangscope: 0 process(es) in D-state now",
         std::string("hangscope: 0 process(es) in D-state now\n") + kHeader +
             "  (none - no process is stuck in uninterruptible sleep)\n"},
        {"a 20-character command shifts the later columns by four",
         {{7, "abcdefghijklmnopqrst", "io_schedule", 0.0},
          {1234567, "x", "a_wait_channel_longer", 12345.67}},
         "hangscope: 2 process(es) in D-state now",
         std::string("hangscope: 2 process(es) in D-state now\n") + kHeader +
             "       7 abcdefghijklmnopqrst io_schedule        0.0s\n"
             "  1234567 x                a_wait_channel_longer 12345.7s\n"},
        {"control bytes of names and wait channels show as ?, other bytes as they are",
         {{42, "\x1b[2J\x1b[31mred", "a\tb\x7f\x01", 1.0}, {43, "a\nb\xc3\xa9~", "\r", 2.0}},
         "hangscope: 2 \x1b[0mprocess(es) in D-state now",
         std::string("hangscope: 2 ?[0mprocess(es) in D-state now\n") + kHeader +
             "      42 ?[2J?[31mred     a?b??              1.0s\n"
             "      43 a?b\xc3\xa9~           ?                  2.0s\n"},
        {"more processes than records: one line tells how many are left out",
         {{1, "a", "w", 1.0}, {2, "b", "w", 2.0}},
         "hangscope: 300 process(es) in D-state now",
         std::string("hangscope: 300 process(es) in D-state now\n") + kHeader +
             "       1 a                w                  1.0s\n"
             "       2 b                w                  2.0s\n"
             "  (298 more not listed)\n",
         300},
        {"as many processes as records: no such line",
         {{1, "a", "w", 1.0}},
         "hangscope: 1 process(es) in D-state now",
         std::string("hangscope: 1 process(es) in D-state now\n") + kHeader +
             "       1 a                w                  1.0s\n",
         1},
    };
}

std::string report_on_stream(const Row& row) {
    FILE* f = std::tmpfile();
    print_report(f, row.records.data(), static_cast<int>(row.records.size()), row.status,
                 row.total);
    const std::string text = hs_test::read_stream(f);
    std::fclose(f);
    return text;
}

TEST(PrintReport, ExactBytes) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report_on_stream(row), row.expected);
        // The default writes to standard output and flushes it before returning.
        testing::internal::CaptureStdout();
        print_report(row.records.data(), static_cast<int>(row.records.size()), row.status,
                     row.total);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.expected);
    }
}

} // namespace
