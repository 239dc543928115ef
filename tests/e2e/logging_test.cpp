// --logging: the sample rows, the one "shutdown" row, and how the process ends (after the
// screenshot, on SIGINT and on SIGTERM).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "e2e/harness.h"

using namespace e2e;

namespace {

const char* const kHeader = "timestamp,app,event,process_count,procs_running";

// The events of the log's rows, after checking the header and every row's shape.
std::vector<std::string> events_of(const std::string& csv) {
    std::vector<std::string> lines = split_lines(csv);
    std::vector<std::string> events;
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return events;
    EXPECT_EQ(lines[0], kHeader);
    const std::regex sample("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z,hangscope,"
                            "sample,[1-9][0-9]*,[0-9]+");
    const std::regex shutdown("[0-9-]{10}T[0-9:]{8}Z,hangscope,shutdown,,");
    for (size_t i = 1; i < lines.size(); ++i) {
        const bool is_sample = std::regex_match(lines[i], sample);
        EXPECT_TRUE(is_sample || std::regex_match(lines[i], shutdown)) << lines[i];
        events.push_back(is_sample ? "sample" : "shutdown");
    }
    return events;
}

int count_event(const std::vector<std::string>& events, const char* event) {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

} // namespace

TEST(Logging, SamplesEveryIntervalUntilTheScreenshotThenShutsDown) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string csv = dir.file("logs/hangscope.csv");
    App app = start_app(
        x, {"--logging", csv, "--interval", "0.5", "--screenshot", dir.file("shot.png"), "--quiet"},
        dir);
    ASSERT_TRUE(app.proc->wait_exit(30));
    EXPECT_EQ(app.proc->exit_status(), 0);
    EXPECT_EQ(app.proc->err(), "");
    const std::vector<std::string> events = events_of(read_file(csv));
    // Samples due at 0, 0.5, 1.0 and 1.5 s; the screenshot at 2.0 s comes before a fifth. A
    // busy machine may drop samples but never adds one: the first comes at once, and none
    // after the screenshot.
    ASSERT_GE(events.size(), 2u);
    EXPECT_LE(events.size(), 5u);
    EXPECT_EQ(count_event(events, "shutdown"), 1);
    EXPECT_EQ(events.back(), "shutdown");
}

TEST(Logging, StopSignalEndsAtOnceWithTheShutdownRow) {
    XServer x;
    ASSERT_TRUE(x.ok());
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const std::string csv = dir.file("hangscope.csv");
        // With 60 s between samples only the wake-up by the signal ends the wait in time.
        App app = start_app(x, {"--logging", csv, "--interval", "60"}, dir);
        ASSERT_TRUE(settled(app)) << app.proc->err();
        app.proc->send_signal(sig);
        ASSERT_TRUE(app.proc->wait_exit(20));
        EXPECT_EQ(app.proc->exit_status(), 0);
        EXPECT_EQ(app.proc->err(), "");
        const std::vector<std::string> events = events_of(read_file(csv));
        EXPECT_EQ(count_event(events, "sample"), 1);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "shutdown");
        EXPECT_EQ(count_event(events, "shutdown"), 1);
    }
}

// The shortest interval there is: rows come (and the schedule moves on), and a stop
// signal still ends the program with one shutdown row.
TEST(Logging, AMillisecondIntervalWorks) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string csv = dir.file("fast.csv");
    App app = start_app(x, {"--logging", csv, "--interval", "0.001"}, dir);
    ASSERT_TRUE(settled(app)) << app.proc->err();
    // At least 20 rows, within 20 s.
    for (int i = 0; i < 2000 && split_lines(read_file(csv)).size() < 21; ++i)
        usleep(10000);
    app.proc->send_signal(SIGTERM);
    ASSERT_TRUE(app.proc->wait_exit(20));
    EXPECT_EQ(app.proc->exit_status(), 0);
    EXPECT_EQ(app.proc->err(), "");
    const std::vector<std::string> events = events_of(read_file(csv));
    EXPECT_GE(count_event(events, "sample"), 20);
    EXPECT_EQ(count_event(events, "shutdown"), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "shutdown");
}

TEST(Logging, WithoutServiceThreadSignalsKeepTheirDefault) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app = start_app(x, {}, dir);
    ASSERT_TRUE(settled(app)) << app.proc->err();
    app.proc->send_signal(SIGTERM);
    ASSERT_TRUE(app.proc->wait_exit(20));
    EXPECT_EQ(app.proc->term_signal(), SIGTERM);
}
