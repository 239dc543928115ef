// The whole chain a fleet runs, for real: a hung FUSE mount and its reader; hangscope-why
// watching into a textfile folder; node_exporter serving that folder; Prometheus scraping it
// every second and evaluating the shipped rules, the hung-mount threshold cut to 2 s. The
// alert fires with the mount's labels, and resolves once the mount's connection is aborted;
// with the watch ended and its file gone, the alert that the metrics vanished fires.
// Other tests may hold hung mounts of their own at the same time: only this mount counts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "support/dead_mount_test.h"
#include "support/ps.h"
#include "local_service.h"
#include "promtool.h"
#include "why_run.h"

using hs_test::DeadMount;
using hs_test::DeadMountTest;
using hs_test::kReaderFd;
using hs_test::mount_minor;
using hs_test::ps_field;
using hs_test::wait_until;
using namespace why_test;

namespace {

const char* const kSource = "hs-chain:/export";
const char* const kSubtype = "hschain";
const char* const kHungRule = "hangscope_blocked_longest_seconds_by_mount > 120";
const char* const kShortRule = "hangscope_blocked_longest_seconds_by_mount > 2";
constexpr double kAlertSeconds = 60;

std::string source_dir() {
    const char* dir = std::getenv("HS_SOURCE_DIR");
    return dir ? dir : ".";
}

// Prometheus on a free port, with its data, configuration and rules in `dir`, scraping
// `target` every second.
LocalService prometheus(const hs_test::TempDir& dir, const std::string& target) {
    hs_test::write_file(dir.file("prometheus.yml"), "global:\n"
                                                    "  scrape_interval: 1s\n"
                                                    "  scrape_timeout: 1s\n"
                                                    "  evaluation_interval: 1s\n"
                                                    "rule_files:\n"
                                                    "  - " +
                                                        dir.file("rules.yml") +
                                                        "\n"
                                                        "scrape_configs:\n"
                                                        "  - job_name: node\n"
                                                        "    static_configs:\n"
                                                        "      - targets: ['" +
                                                        target + "']\n");
    return LocalService(
        [&](int port) {
            return std::vector<std::string>{
                "prometheus", "--config.file=" + dir.file("prometheus.yml"),
                "--storage.tsdb.path=" + dir.file("data"),
                "--web.listen-address=127.0.0.1:" + std::to_string(port)};
        },
        "/-/ready", dir.path());
}

// The alert `name` whose label `label` is `value` in Prometheus's list of active alerts, or
// null. `alerts` receives the whole answer.
nlohmann::json find_alert(const LocalService& server, const std::string& name,
                          const std::string& label, const std::string& value, std::string* alerts) {
    *alerts = server.get("/api/v1/alerts");
    const auto answer = nlohmann::json::parse(*alerts, nullptr, false);
    if (answer.is_discarded() || answer["status"] != "success") return nullptr;
    for (const auto& a : answer["data"]["alerts"])
        if (a["labels"]["alertname"] == name && a["labels"].value(label, "") == value) return a;
    return nullptr;
}

// The HangscopeMountHung alert of the mount at `point`, or null.
nlohmann::json hung_alert(const LocalService& server, const std::string& point,
                          std::string* alerts) {
    return find_alert(server, "HangscopeMountHung", "mountpoint", point, alerts);
}

using Chain = DeadMountTest;

TEST_F(Chain, AHungMountFiresWithItsLabelsAnAbortResolvesItAndAVanishedFileFires) {
    if (!hs_test::promtool_lack().empty()) GTEST_SKIP() << hs_test::promtool_lack();
    if (!hs_test::node_exporter_lack().empty()) GTEST_SKIP() << hs_test::node_exporter_lack();
    hs_test::TempDir dir, textfiles, exporter_dir, prometheus_dir;
    std::string rules = hs_test::read_file(source_dir() + "/why/hangscope-why.rules.yml");
    const size_t at = rules.find(kHungRule);
    ASSERT_NE(at, std::string::npos) << "the shipped rules have no \"" << kHungRule << "\"";
    ASSERT_EQ(rules.find(kHungRule, at + 1), std::string::npos);
    rules.replace(at, std::string(kHungRule).size(), kShortRule);
    hs_test::write_file(prometheus_dir.file("rules.yml"), rules);

    DeadMount dead(dir.path(), kSource, kSubtype);
    ASSERT_TRUE(dead.mounted()) << "the FUSE daemon did not mount";
    const pid_t reader = dead.start_reader();
    ASSERT_GT(reader, 0);
    ASSERT_TRUE(wait_until([&] { return ps_field(reader, "stat").rfind('D', 0) == 0; }, 10))
        << "the reader did not reach state D: " << ps_field(reader, "stat");

    const std::string prom = textfiles.file("hangscope.prom");
    // Dies with the test, as the services do.
    hs_test::Proc why(
        {"setpriv", "--pdeathsig", "KILL", "--", why_path(), "--watch", "1", "--prometheus", prom},
        {}, dir.path());
    const LocalService exporter = node_exporter(textfiles.path(), exporter_dir.path());
    ASSERT_TRUE(exporter.ok()) << "node_exporter did not start: " << exporter.log();
    const LocalService server = prometheus(prometheus_dir, exporter.address());
    ASSERT_TRUE(server.ok()) << "Prometheus did not start: " << server.log();

    std::string alerts;
    nlohmann::json alert;
    ASSERT_TRUE(wait_until(
        [&] {
            alert = hung_alert(server, dead.point(), &alerts);
            return !alert.is_null() && alert["state"] == "firing";
        },
        kAlertSeconds, 200))
        << "no firing alert for " << dead.point() << "; Prometheus's alerts: " << alerts
        << "\nhangscope.prom:\n"
        << hs_test::read_file(prom) << "hangscope-why: " << why.err();
    const auto& labels = alert["labels"];
    EXPECT_EQ(labels["mountpoint"], dead.point());
    EXPECT_EQ(labels["fstype"], dead.fstype());
    EXPECT_EQ(labels["source"], kSource);
    EXPECT_EQ(labels["instance"], exporter.address());
    EXPECT_EQ(labels["job"], "node");
    EXPECT_EQ(labels["severity"], "critical");
    EXPECT_GT(std::stod(alert["value"].get<std::string>()), 2) << alert;
    EXPECT_NE(alert["annotations"]["summary"].get<std::string>().find(dead.point()),
              std::string::npos)
        << alert;

    EXPECT_TRUE(
        find_alert(server, "HangscopeMetricsVanished", "instance", exporter.address(), &alerts)
            .is_null())
        << "the metrics vanished while they are served: " << alerts;

    // The connection aborted, the reader's read fails and the mount is gone: so is the alert.
    EXPECT_TRUE(dead.end()) << "the reader or the daemon did not end";
    EXPECT_TRUE(wait_until([&] { return hung_alert(server, dead.point(), &alerts).is_null(); },
                           kAlertSeconds, 200))
        << "the alert for " << dead.point() << " did not resolve: " << alerts;
    EXPECT_TRUE(why.running()) << why.err();

    // The watch ended and its file gone while node_exporter answers: the metrics have vanished.
    why.send_signal(SIGTERM);
    EXPECT_TRUE(why.wait_exit(10));
    ASSERT_EQ(unlink(prom.c_str()), 0);
    EXPECT_TRUE(wait_until(
        [&] {
            alert = find_alert(server, "HangscopeMetricsVanished", "instance", exporter.address(),
                               &alerts);
            return !alert.is_null() && alert["state"] == "firing";
        },
        kAlertSeconds, 200))
        << "no firing HangscopeMetricsVanished for " << exporter.address() << ": " << alerts;
}

// A port that another program holds (here a socket that listens and never answers) is left
// for a free one: the service's start there fails, and the next attempt takes another port.
TEST(LocalServices, APortTakenByAnotherProgramIsLeftForAFreeOne) {
    if (!hs_test::node_exporter_lack().empty()) GTEST_SKIP() << hs_test::node_exporter_lack();
    hs_test::TempDir textfiles, out;
    int taken = -1;
    const int s = loopback_socket(&taken);
    ASSERT_GE(s, 0);
    ASSERT_EQ(listen(s, 8), 0);
    const LocalService exporter = node_exporter(textfiles.path(), out.path(), taken);
    close(s);
    ASSERT_TRUE(exporter.ok()) << exporter.log();
    EXPECT_NE(exporter.port(), taken);
    EXPECT_GE(exporter.attempts(), 2);
    const std::string first = "attempt 1 on port " + std::to_string(taken) + ":\n";
    const size_t at = exporter.log().find(first);
    ASSERT_NE(at, std::string::npos) << exporter.log();
    EXPECT_NE(exporter.log().find("address already in use", at), std::string::npos)
        << exporter.log();
    EXPECT_NE(exporter.get("/metrics").find("node_textfile_scrape_error"), std::string::npos);
}

} // namespace
