// cmake --install: hangscope-why beside hangscope (alone in a build without the window), with a man
// page that documents every option of its help, and no X library among what it links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "promtool.h"
#include "why_run.h"

namespace {

TEST(Install, ProgramAndManPage) {
    hs_test::TempDir prefix;
    const char* build = std::getenv("HS_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const hs_test::CmdResult install =
        hs_test::run_cmd({"cmake", "--install", build, "--prefix", prefix.path()}, {}, 60);
    ASSERT_EQ(install.status, 0) << install.out;

    const std::string bin = prefix.file("bin/hangscope-why");
    struct stat st;
    ASSERT_EQ(stat(bin.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXOTH);
    EXPECT_EQ(hs_test::run_cmd({bin, "--version"}, {}).out,
              "hangscope-why " HANGSCOPE_VERSION "\n");
    if (HS_WINDOW) {
        EXPECT_EQ(hs_test::run_cmd({prefix.file("bin/hangscope"), "--version"}, {}).out,
                  "hangscope " HANGSCOPE_VERSION "\n");
    } else {
        EXPECT_NE(stat(prefix.file("bin/hangscope").c_str(), &st), 0);
    }

    // Servers with a hung mount have no display: no X library at all.
    const std::string needed = hs_test::run_cmd({"readelf", "-d", bin}, {}).out;
    EXPECT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libX"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libxcb"), std::string::npos) << needed;

    const std::string page = prefix.file("share/man/man1/hangscope-why.1");
    std::string man = hs_test::read_file(page);
    ASSERT_FALSE(man.empty());
    man = std::regex_replace(man, std::regex("\\\\-"), "-");
    EXPECT_NE(man.find("hangscope-why " HANGSCOPE_VERSION), std::string::npos);
    const std::string help = hs_test::run_cmd({bin, "--help"}, {}).out;
    std::set<std::string> items;
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
        items.insert(it->str());
    EXPECT_EQ(items, (std::set<std::string>{"--watch", "--min-blocked", "--json", "--prometheus",
                                            "--stack", "--proc", "--sys", "--walk", "--verbose",
                                            "--help", "--version"}));
    for (const char* item : {".SH EXIT STATUS", ".SH FILES", "hangscope_blocked_tasks_by_mount",
                             "blocked_source", "longest_blocked_seconds"})
        items.insert(item);
    for (const std::string& item : items) {
        SCOPED_TRACE(item);
        EXPECT_NE(man.find(item), std::string::npos);
    }
    const hs_test::CmdResult groff =
        hs_test::run_cmd({"sh", "-c", "groff -man -Tutf8 -ww -z \"$0\" 2>&1", page}, {});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "");
}

// The page's alert rules as Prometheus reads them: valid, and firing when a mount has hung for
// more than two minutes and when the metrics are five minutes old, not before.
TEST(Install, TheManPagesAlertRulesFireWhenTheySay) {
    if (!hs_test::promtool_lack().empty()) GTEST_SKIP() << hs_test::promtool_lack();
    const char* source = std::getenv("HS_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string man = hs_test::read_file(std::string(source) + "/why/hangscope-why.1");
    man = std::regex_replace(man, std::regex("\\\\-"), "-");
    const size_t start = man.find("groups:\n");
    ASSERT_NE(start, std::string::npos);
    const size_t end = man.find("\n.fi\n", start);
    ASSERT_NE(end, std::string::npos);
    hs_test::TempDir dir;
    hs_test::write_file(dir.file("rules.yml"), man.substr(start, end + 1 - start));
    const hs_test::CmdResult check = hs_test::run_cmd(
        {"sh", "-c", "promtool check rules \"$0\" 2>&1", dir.file("rules.yml")}, {});
    EXPECT_EQ(check.status, 0) << check.out;

    const std::string nfs =
        "hangscope_blocked_longest_seconds_by_mount{mountpoint=\"/srv/nfs\",fstype=\"nfs4\","
        "source=\"server:/export\"}";
    hs_test::write_file(
        dir.file("test.yml"),
        "rule_files: [rules.yml]\n"
        "evaluation_interval: 15s\n"
        "tests:\n"
        "  - interval: 15s\n"
        "    input_series:\n"
        // blocked since the first scan, scanned every 15 s
        "      - series: '" +
            nfs +
            "'\n"
            "        values: '0+15x40'\n"
            // a disk with short waits
            "      - series: 'hangscope_blocked_longest_seconds_by_mount{mountpoint=\"/\","
            "fstype=\"ext4\",source=\"/dev/sda1\"}'\n"
            "        values: '0.5x40'\n"
            // the watch scans for 5 minutes, then its file stays as it was
            "      - series: 'hangscope_last_scan_timestamp_seconds'\n"
            "        values: '0+15x20 300x40'\n"
            "    alert_rule_test:\n"
            "      - {eval_time: 2m, alertname: HangscopeMountHung, exp_alerts: []}\n"
            "      - eval_time: 2m15s\n"
            "        alertname: HangscopeMountHung\n"
            "        exp_alerts:\n"
            "          - exp_labels: {mountpoint: /srv/nfs, fstype: nfs4, "
            "source: 'server:/export'}\n"
            "            exp_annotations:\n"
            "              summary: /srv/nfs (server:/export) has hung for 135 s\n"
            "      - {eval_time: 10m, alertname: HangscopeWatchStale, exp_alerts: []}\n"
            "      - eval_time: 10m15s\n"
            "        alertname: HangscopeWatchStale\n"
            "        exp_alerts:\n"
            "          - exp_annotations:\n"
            "              summary: hangscope-why has not scanned for 315 s\n");
    const hs_test::CmdResult test = hs_test::run_cmd(
        {"sh", "-c", "cd \"$0\" && promtool test rules test.yml 2>&1", dir.path()}, {}, 60);
    EXPECT_EQ(test.status, 0) << test.out;
}

} // namespace
