// The metrics file as node_exporter serves it: a real node_exporter on 127.0.0.1 with its
// textfile collector on the test's folder, scraped with curl.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "support/dstate.h"
#include "why_run.h"

using namespace hs_test;
using namespace why_test;

namespace {

// A port that was free a moment ago.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(s);
    return port;
}

class NodeExporter {
  public:
    // Started on a free port with only the textfile collector, reading `dir`; its own
    // output goes to `logs`.
    NodeExporter(const hs_test::TempDir& dir, const hs_test::TempDir& logs) {
        for (int attempt = 0; attempt < 3 && !proc_; ++attempt) {
            url_ = "http://127.0.0.1:" + std::to_string(free_port()) + "/metrics";
            auto proc = std::make_unique<hs_test::Proc>(
                std::vector<std::string>{"prometheus-node-exporter",
                                         "--web.listen-address=" +
                                             url_.substr(7, url_.find('/', 7) - 7),
                                         "--collector.disable-defaults", "--collector.textfile",
                                         "--collector.textfile.directory=" + dir.path()},
                hs_test::Env{}, logs.path());
            bool serving = false;
            hs_test::wait_until(
                [&] {
                    serving =
                        hs_test::run_cmd({"curl", "-sf", "-o", "/dev/null", url_}, {}, 5).status ==
                        0;
                    return serving || !proc->running();
                },
                15, 20);
            if (serving) proc_ = std::move(proc);
        }
    }
    bool ok() const { return proc_ != nullptr; }
    // The metrics served now, one line each.
    std::vector<std::string> scrape() const {
        return hs_test::split_lines(hs_test::run_cmd({"curl", "-sf", url_}, {}, 10).out);
    }

  private:
    std::string url_;
    std::unique_ptr<hs_test::Proc> proc_;
};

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

    NodeExporter exporter(textfiles, outer);
    ASSERT_TRUE(exporter.ok()) << "node_exporter did not start";
    const WhyRun run =
        run_why({"--proc", tree.root(), "--prometheus", textfiles.file("hangscope.prom")});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = exporter.scrape();
    EXPECT_EQ(sample(lines, "node_textfile_scrape_error"), "0");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks"), "2");
    EXPECT_EQ(sample(lines, "hangscope_blocked_longest_seconds"), "12");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks_by_mount{fstype=\"nfs4\",mountpoint=\"/"
                            "q\\\"b\\\\s\\nn\tt\",source=\"srv?:/e\"}"),
              "2");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks_by_wchan{wchan=\"wait\\\"\\\\x\"}"), "2");
    for (const char* name :
         {"hangscope_blocked_tasks", "hangscope_blocked_longest_seconds",
          "hangscope_blocked_tasks_by_mount", "hangscope_blocked_tasks_by_wchan",
          "hangscope_scan_duration_seconds", "hangscope_last_scan_timestamp_seconds"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(has_line(lines, std::string("# TYPE ") + name + " gauge"));
    }
    std::string all;
    for (const std::string& l : lines)
        if (l.rfind("hangscope_", 0) == 0) all += l + "\n";
    EXPECT_EQ(all.find("pid"), std::string::npos) << all;
}

TEST(NodeExporter, ServesTheMetricsOfARealScan) {
    hs_test::TempDir outer;
    hs_test::TempDir textfiles;
    hs_test::DstateGroup stuck;
    std::string error;
    ASSERT_TRUE(stuck.start({"hs-why-prom"}, &error)) << error;
    NodeExporter exporter(textfiles, outer);
    ASSERT_TRUE(exporter.ok()) << "node_exporter did not start";
    const WhyRun run = run_why({"--prometheus", textfiles.file("hangscope.prom"), "--json"});
    ASSERT_EQ(run.status, 1) << run.err;
    const auto scan = nlohmann::json::parse(run.out);
    const auto t = task_of(scan, stuck.pids()[0]);
    ASSERT_FALSE(t.is_null()) << run.out;
    const std::vector<std::string> lines = exporter.scrape();
    EXPECT_EQ(sample(lines, "node_textfile_scrape_error"), "0");
    EXPECT_EQ(sample(lines, "hangscope_blocked_tasks"), std::to_string(scan["total"].get<int>()));
    const std::string by_wchan = sample(lines, "hangscope_blocked_tasks_by_wchan{wchan=\"" +
                                                   t["wchan"].get<std::string>() + "\"}");
    EXPECT_FALSE(by_wchan.empty());
    EXPECT_NE(sample(lines, "hangscope_scan_duration_seconds"), "");
    EXPECT_NE(sample(lines, "hangscope_last_scan_timestamp_seconds"), "");
}

} // namespace
