// hangscope-why on a real hung file system: a FUSE mount whose reads are never answered holds
// its reader in state D on a real file, as a dead network mount does. The test runs in a
// mount namespace of its own, so nothing it mounts is seen outside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "support/dead_mount.h"
#include "why_run.h"

using hs_test::wait_until;
using namespace why_test;
using hs_test::DeadMount;
using hs_test::kReaderFd;
using hs_test::kSource;
using hs_test::kSubtype;
using hs_test::mount_minor;

namespace {

// A field of the process's main thread, by ps (a sanitizer may have started threads of its own).
std::string ps_field(pid_t pid, const char* field) {
    const hs_test::CmdResult r = hs_test::run_cmd(
        {"ps", "-L", "-o", std::string("tid=,") + field, "-p", std::to_string(pid)}, {});
    for (const std::string& line : hs_test::split_lines(r.out)) {
        std::istringstream f(line);
        int tid = 0;
        std::string value;
        if (f >> tid >> value && tid == pid) return value;
    }
    return "";
}

class DeadMountTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string unavailable = hs_test::dead_mount_unavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }
};

TEST_F(DeadMountTest, FindsTheReaderItsCallFileAndMountAndItsBlockedTimeGrows) {
    hs_test::TempDir dir;
    DeadMount dead(dir.path());
    ASSERT_TRUE(dead.mounted()) << "the FUSE daemon did not mount";
    EXPECT_EQ(dead.fstype(), std::string("fuse.") + kSubtype);
    const pid_t reader = dead.start_reader();
    ASSERT_GT(reader, 0);
    ASSERT_TRUE(wait_until([&] { return ps_field(reader, "stat").rfind('D', 0) == 0; }, 10))
        << "the reader did not reach state D: " << ps_field(reader, "stat");

    const WhyRun first = run_why({"--json", "--stack"});
    ASSERT_EQ(first.status, 1) << first.err;
    const auto scan = nlohmann::json::parse(first.out);
    const auto t = task_of(scan, reader);
    ASSERT_FALSE(t.is_null()) << first.out;
    EXPECT_EQ(t["pid"], reader);
    EXPECT_EQ(t["comm"], "hs-why-reader");
    EXPECT_EQ(t["process"], "hs-why-reader");
    EXPECT_EQ(t["wchan"], ps_field(reader, "wchan:64"));
    EXPECT_EQ(t["syscall"], "read");
#if defined(__x86_64__)
    EXPECT_EQ(t["syscall_nr"], 0);
#elif defined(__aarch64__)
    EXPECT_EQ(t["syscall_nr"], 63);
#endif
    EXPECT_EQ(t["fd"], kReaderFd);
    EXPECT_EQ(t["file"], dead.point() + "/data");
    EXPECT_EQ(
        t["mount"],
        nlohmann::json({{"path", dead.point()}, {"fstype", dead.fstype()}, {"source", kSource}}));
    EXPECT_EQ(t["blocked_source"], "scheduler");
    ASSERT_TRUE(t["blocked_seconds"].is_number()) << t;
    ASSERT_TRUE(t["stack"].is_array()) << t;
    EXPECT_FALSE(t["stack"].empty());
    bool listed = false;
    for (const auto& m : scan["mounts"])
        if (m["path"] == dead.point()) {
            listed = true;
            EXPECT_EQ(m["fstype"], dead.fstype());
            EXPECT_EQ(m["source"], kSource);
            EXPECT_GE(m["tasks"], 1);
            EXPECT_GE(m["longest_blocked_seconds"], t["blocked_seconds"]);
        }
    EXPECT_TRUE(listed) << scan["mounts"];

    // Scanned again, the same task has been blocked longer.
    const double before = t["blocked_seconds"];
    double after = before;
    EXPECT_TRUE(wait_until(
        [&] {
            const WhyRun again = run_why({"--json"});
            const auto t2 = task_of(nlohmann::json::parse(again.out), reader);
            if (t2.is_null() || !t2["blocked_seconds"].is_number()) return false;
            after = t2["blocked_seconds"];
            return after > before;
        },
        10))
        << before << " then " << after;

    // The table names the same.
    const WhyRun text = run_why({});
    EXPECT_EQ(text.status, 1);
    bool row = false;
    for (const std::string& line : hs_test::split_lines(text.out)) {
        std::istringstream f(line);
        std::string pid, tid;
        f >> pid >> tid;
        if (pid != std::to_string(reader)) continue;
        row = true;
        EXPECT_EQ(tid, pid);
        EXPECT_NE(line.find(" hs-why-reader "), std::string::npos) << line;
        EXPECT_NE(line.find(" scheduler "), std::string::npos) << line;
        EXPECT_NE(line.find(" read "), std::string::npos) << line;
        EXPECT_NE(line.find(" " + dead.point() + "/data"), std::string::npos) << line;
    }
    EXPECT_TRUE(row) << text.out;
    EXPECT_NE(text.out.find("\n" + dead.point() + " "), std::string::npos) << text.out;

    EXPECT_TRUE(dead.end()) << "the reader or the daemon did not end";
    EXPECT_EQ(mount_minor(dead.point(), nullptr), -1);
}

} // namespace
