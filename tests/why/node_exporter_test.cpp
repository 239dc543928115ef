// The metrics file as node_exporter serves it: a real node_exporter on 127.0.0.1 with its
// textfile collector on the test's folder, scraped with curl.
#include <gtest/gtest.h>

#include "local_service.h"
#include "support/dstate.h"
#include "promtool.h"
#include "why_run.h"

using namespace hs_test;
using namespace why_test;

namespace {

// The metrics node_exporter serves now, one line each.
std::vector<std::string> scrape(const LocalService& exporter) {
    return split_lines(exporter.get("/metrics"));
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// The value of the sample `name` (with its labels, as served), or "" when it is missing.
std::string sample(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
        if (l.rfind(name + " ", 0) == 0) return l.substr(name.size() + 1);
    return "";
}

TEST(NodeExporter, ServesTheMetricsOfAFakeTreeWithHostileLabels) {
    if (!hs_test::promtool_lack().empty()) GTEST_SKIP() << hs_test::promtool_lack();
    if (!hs_test::node_exporter_lack().empty()) GTEST_SKIP() << hs_test::node_exporter_lack();
    hs_test::TempDir outer; // node_exporter's own output, out of the textfile folder
    hs_test::TempDir textfiles;
    FakeProc tree;
    tree.self_exec_start(100000.0);
    FakeTask t;
    t.pid = t.tid = 10;
    t.comm = "reader";
    t.exec_start = 88000.0;
    t.syscall = "0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n";
    t.wchan = "wait\"\\x";
    t.mountinfo = mountinfo_line(40, "/q\"b\\134s\\012n\\011t", "nfs4", "srv\xff:/e");
    t.fds[3] = {"/q/data", "mnt_id:\t40\n"};
    tree.task(t);
    FakeTask second = t;
    second.pid = second.tid = 11;
    second.exec_start = 99000.0;
    tree.task(second);

    const LocalService exporter = node_exporter(textfiles.path(), outer.path());
    ASSERT_TRUE(exporter.ok()) << "node_exporter did not start: " << exporter.log();
    const WhyRun run =
        run_why({"--proc", tree.root(), "--prometheus", textfiles.file("hangscope.prom")});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = scrape(exporter);
    EXPECT_EQ(sample(lines, "node_textfile_scrape_error"), "0");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks{state=\"D\"}"), "2");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks{state=\"S\"}"), "0");
    EXPECT_EQ(sample(lines, "hangscope_blocked_longest_seconds"), "12");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks_by_mount{fstype=\"nfs4\",mountpoint=\"/"
                            "q\\\"b\\\\s\\nn\tt\",source=\"srv?:/e\"}"),
              "2");
    EXPECT_EQ(sample(lines, "hangscope_blocked_longest_seconds_by_mount{fstype=\"nfs4\","
                            "mountpoint=\"/q\\\"b\\\\s\\nn\tt\",source=\"srv?:/e\"}"),
              "12");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks_by_wchan{wchan=\"wait\\\"\\\\x\"}"), "2");
    for (const char* name :
         {"hangscope_blocked_tasks", "hangscope_blocked_longest_seconds",
          "hangscope_blocked_tasks_by_mount", "hangscope_blocked_longest_seconds_by_mount",
          "hangscope_blocked_tasks_by_wchan", "hangscope_scan_duration_seconds",
          "hangscope_last_scan_timestamp_seconds"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(has_line(lines, std::string("# TYPE ") + name + " gauge"));
    }
    std::string all;
    for (const std::string& l : lines)
        if (l.rfind("hangscope_", 0) == 0) all += l + "\n";
    EXPECT_EQ(all.find("pid"), std::string::npos) << all;
    const PromtoolCheck lint = promtool_check(hs_test::read_file(textfiles.file("hangscope.prom")));
    EXPECT_TRUE(lint.passed) << lint.said;
}

TEST(NodeExporter, ServesTheMetricsOfARealScan) {
    if (!hs_test::promtool_lack().empty()) GTEST_SKIP() << hs_test::promtool_lack();
    if (!hs_test::node_exporter_lack().empty()) GTEST_SKIP() << hs_test::node_exporter_lack();
    hs_test::TempDir outer;
    hs_test::TempDir textfiles;
    hs_test::DstateGroup stuck;
    std::string error;
    ASSERT_TRUE(stuck.start({"hs-why-prom"}, &error)) << error;
    const LocalService exporter = node_exporter(textfiles.path(), outer.path());
    ASSERT_TRUE(exporter.ok()) << "node_exporter did not start: " << exporter.log();
    const WhyRun run = run_why({"--prometheus", textfiles.file("hangscope.prom"), "--json"});
    ASSERT_EQ(run.status, 1) << run.err;
    const auto scan = nlohmann::json::parse(run.out);
    const auto t = task_of(scan, stuck.pids()[0]);
    ASSERT_FALSE(t.is_null()) << run.out;
    const std::vector<std::string> lines = scrape(exporter);
    EXPECT_EQ(sample(lines, "node_textfile_scrape_error"), "0");
    int in_d = 0, in_s = 0;
    for (const auto& task : scan["tasks"])
        ++(task["state"] == "D" ? in_d : in_s);
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks{state=\"D\"}"), std::to_string(in_d));
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks{state=\"S\"}"), std::to_string(in_s));
    const std::string by_wchan = sample(lines, "hangscope_blocked_tasks_by_wchan{wchan=\"" +
                                                   t["wchan"].get<std::string>() + "\"}");
    EXPECT_FALSE(by_wchan.empty());
    EXPECT_NE(sample(lines, "hangscope_scan_duration_seconds"), "");
    EXPECT_NE(sample(lines, "hangscope_last_scan_timestamp_seconds"), "");
    const PromtoolCheck lint = promtool_check(hs_test::read_file(textfiles.file("hangscope.prom")));
    EXPECT_TRUE(lint.passed) << lint.said;
}

} // namespace
