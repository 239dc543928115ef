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
};

std::vector<Row> rows() {
    return {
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
    };
}

std::string report_on_stream(const Row& row) {
    FILE* f = std::tmpfile();
    print_report(f, row.records.data(), static_cast<int>(row.records.size()), row.status);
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
        print_report(row.records.data(), static_cast<int>(row.records.size()), row.status);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.expected);
    }
}

} // namespace
