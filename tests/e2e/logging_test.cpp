// --logging: the sample rows, the one "shutdown" row, and how the process ends (after the
// screenshot, on SIGINT and on SIGTERM).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "e2e/app_test.h"
#include "e2e/harness.h"
#include "support/dstate.h"

using namespace e2e;

namespace {

// The events of the log's rows, after checking the header and every row's shape.
std::vector<std::string> events_of(const std::string& path) {
    const CsvLog log = read_csv_log(path);
    EXPECT_TRUE(log.header);
    EXPECT_EQ(log.bad_lines, std::vector<std::string>{});
    return log.events;
}

int count_event(const std::vector<std::string>& events, const char* event) {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

} // namespace

class Logging : public AppTest {};

TEST_F(Logging, SamplesEveryIntervalUntilTheScreenshotThenShutsDown) {
    const std::string csv = dir.file("logs/hangscope.csv");
    App app = start_app(
        x, {"--logging", csv, "--interval", "0.5", "--screenshot", dir.file("shot.png"), "--quiet"},
        dir);
    ASSERT_TRUE(app.proc->wait_exit(30));
    EXPECT_EQ(app.proc->exit_status(), 0);
    EXPECT_EQ(app.proc->err(), "");
    const std::vector<std::string> events = events_of(csv);
    // Samples due at 0, 0.5, 1.0 and 1.5 s; the screenshot at 2.0 s comes before a fifth. A
    // busy machine may drop samples but never adds one: the first comes at once, and none
    // after the screenshot.
    ASSERT_GE(events.size(), 2u);
    EXPECT_LE(events.size(), 5u);
    EXPECT_EQ(count_event(events, "shutdown"), 1);
    EXPECT_EQ(events.back(), "shutdown");
}

// With a stuck process listed, the window tells the time of each scan while the service thread
// stamps its rows: neither may disturb the other (a sanitizer sees every access of both).
TEST_F(Logging, RowsGoOnWhileTheWindowShowsAStuckProcess) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hslog-stuck"}, &error)) << error;
    const std::string csv = dir.file("hangscope.csv");
    App app = start_app(x,
                        {"--logging", csv, "--interval", "0.05", "--rescan", "0.1", "--screenshot",
                         dir.file("shot.png"), "--quiet"},
                        dir);
    ASSERT_TRUE(app.proc->wait_exit(30));
    EXPECT_EQ(app.proc->exit_status(), 0);
    EXPECT_EQ(app.proc->err(), "");
    const std::vector<std::string> events = events_of(csv);
    EXPECT_GE(count_event(events, "sample"), 2) << read_file(csv);
    EXPECT_NE(app.proc->out().find("hslog-stuck"), std::string::npos) << app.proc->out();
}

// The rows' own timestamps tell how long the samples went on (to the second): the count of
// sample rows must fit that time at the interval. A loaded machine may drop a few samples,
// but sampling at half the rate leaves out every second one and at twice it adds as many.
TEST_F(Logging, SampleRowsKeepTheIntervalForTheTimeTheyCover) {
    constexpr double kInterval = 0.2;
    constexpr long long kSpan = 8; // seconds of rows: whole-second timestamps err by one
    const std::string csv = dir.file("hangscope.csv");
    ASSERT_TRUE(start({"--logging", csv, "--interval", "0.2"}));
    const auto span = [&] {
        const CsvLog log = read_csv_log(csv);
        return log.seconds.empty() ? 0 : log.seconds.back() - log.seconds.front();
    };
    ASSERT_TRUE(wait_until([&] { return span() >= kSpan; }, 60, 100)) << read_file(csv);
    app.proc->send_signal(SIGTERM);
    ASSERT_TRUE(app.proc->wait_exit(20));
    EXPECT_EQ(app.proc->exit_status(), 0);

    const CsvLog log = read_csv_log(csv);
    ASSERT_EQ(log.bad_lines, std::vector<std::string>{});
    std::vector<long long> samples;
    for (size_t i = 0; i < log.events.size(); ++i)
        if (log.events[i] == "sample") samples.push_back(log.seconds[i]);
    ASSERT_GE(samples.size(), 2u);
    // Between the first and the last sample lie more than `seconds - 1` and less than
    // `seconds + 1` seconds, and one interval between each two samples.
    const long long seconds = samples.back() - samples.front();
    const double gaps = static_cast<double>(samples.size() - 1);
    EXPECT_LE(gaps, (seconds + 1) / kInterval + 1) << read_file(csv);
    EXPECT_GE(gaps, 0.75 * (seconds - 1) / kInterval) << read_file(csv);
}

TEST_F(Logging, StopSignalEndsAtOnceWithTheShutdownRow) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const std::string csv = dir.file("hangscope.csv");
        // With 60 s between samples only the wake-up by the signal ends the wait in time.
        App app;
        ASSERT_TRUE(start_settled(x, {"--logging", csv, "--interval", "60"}, dir, &app));
        app.proc->send_signal(sig);
        ASSERT_TRUE(app.proc->wait_exit(20));
        EXPECT_EQ(app.proc->exit_status(), 0);
        EXPECT_EQ(app.proc->err(), "");
        const std::vector<std::string> events = events_of(csv);
        EXPECT_EQ(count_event(events, "sample"), 1);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "shutdown");
        EXPECT_EQ(count_event(events, "shutdown"), 1);
    }
}

// The shortest interval there is: rows come (and the schedule moves on), and a stop
// signal still ends the program with one shutdown row.
TEST_F(Logging, AMillisecondIntervalWorks) {
    const std::string csv = dir.file("fast.csv");
    ASSERT_TRUE(start({"--logging", csv, "--interval", "0.001"}));
    // At least 20 rows, within 20 s.
    wait_until([&] { return split_lines(read_file(csv)).size() >= 21; }, 20);
    app.proc->send_signal(SIGTERM);
    ASSERT_TRUE(app.proc->wait_exit(20));
    EXPECT_EQ(app.proc->exit_status(), 0);
    EXPECT_EQ(app.proc->err(), "");
    const std::vector<std::string> events = events_of(csv);
    EXPECT_GE(count_event(events, "sample"), 20);
    EXPECT_EQ(count_event(events, "shutdown"), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "shutdown");
}

TEST_F(Logging, WithoutServiceThreadSignalsKeepTheirDefault) {
    ASSERT_TRUE(start());
    app.proc->send_signal(SIGTERM);
    ASSERT_TRUE(app.proc->wait_exit(20));
    EXPECT_EQ(app.proc->term_signal(), SIGTERM);
}
