// What hangscope finds and prints under hostile conditions: real processes in state D with
// line feeds and escape sequences in their names (ps as the oracle), hundreds of stuck
// processes and /proc trees it cannot read (fake trees mounted over /proc).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "e2e/harness.h"
#include "support/dstate.h"
#include "support/fake_proc.h"

using namespace e2e;

namespace {

constexpr Rect kStatus = {20, 40, 920, 26};
constexpr Rect kList = {20, 70, 920, 430};
constexpr Rect kSummary = {20, 576, 920, 28};
const char* const kNoUptime = "hangscope: cannot read /proc/uptime\n";

// The command name of a report line "  %6d %-16s ..." for `pid`; empty when there is none.
std::string reported_comm(const std::string& out, pid_t pid) {
    for (const std::string& line : split_lines(out)) {
        std::istringstream in(line);
        int listed = 0;
        std::string comm;
        if (line.rfind("  ", 0) == 0 && in >> listed >> comm && listed == pid) return comm;
    }
    return "";
}

// hangscope with a fake tree over /proc, as a user would start it.
std::unique_ptr<Proc> start_over(const hs_test::FakeProc& tree, const XServer& x,
                                 const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {hangscope_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    Env env = x.env();
    env["QUILLKIT_THEME"] = kUnset;
    return std::make_unique<Proc>(hs_test::over_proc(tree.root().string(), argv), env, dir.path());
}

} // namespace

TEST(Scan, HostileNamesShowAsPsShowsThem) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs\ne2e", "\x1b[2J\x1b[31mred"}, &error)) << error;

    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app = start_app(x, {}, dir);
    ASSERT_TRUE(settled(app)) << app.proc->err();
    const std::string out = app.proc->out();
    const Image im = grab(x.display(), app.window);

    // Whoever else is stuck meanwhile, nothing but line ends may reach the terminal raw.
    for (char c : out) {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        ASSERT_TRUE(c == '\n' || !control) << out;
    }
    for (pid_t pid : group.pids()) {
        SCOPED_TRACE(pid);
        const CmdResult ps = run_cmd({"ps", "-o", "comm=", "-p", std::to_string(pid)}, {});
        std::istringstream in(ps.out);
        std::string comm;
        in >> comm;
        ASSERT_FALSE(comm.empty()) << ps.out;
        EXPECT_EQ(reported_comm(out, pid), comm) << out;
        EXPECT_TRUE(has_text(x.display(), im, kList, comm));
    }
}

TEST(Scan, ThreeHundredStuckProcessesAreAllCounted) {
    if (geteuid() != 0) GTEST_SKIP() << "bind-mounting a fake /proc needs root";
    hs_test::FakeProc tree;
    tree.file("uptime", "5000.00 100.00\n");
    for (int i = 0; i < 300; ++i)
        tree.add(std::to_string(3000 + i), std::nullopt, std::nullopt);
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(tree.root()))
        if (entry.is_directory()) listed.push_back(entry.path().filename().string());
    ASSERT_EQ(listed.size(), 300u);
    // The longest-stuck is listed after the first 128.
    for (size_t at = 0; at < listed.size(); ++at)
        tree.add(listed[at],
                 hs_test::stat_line(listed[at], "n" + listed[at], 'D', at == 250 ? 0 : 100),
                 "w" + listed[at]);

    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    auto p = start_over(tree, x, dir, {"--screenshot", shot, "--quiet"});
    ASSERT_TRUE(p->wait_exit(30));
    EXPECT_EQ(p->exit_status(), 0) << p->err();
    EXPECT_EQ(p->err(), "");

    const std::vector<std::string> lines = split_lines(p->out());
    ASSERT_EQ(lines.size(), 2u + 128 + 1) << p->out();
    EXPECT_EQ(lines[0], "hangscope: 300 process(es) in D-state now");
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(lines[2 + i].substr(0, 8), "    " + listed[i]) << "record " << i;
    EXPECT_EQ(lines.back(), "  (172 more not listed)");

    Image im;
    std::string error;
    ASSERT_TRUE(read_png(shot, im, error)) << error;
    EXPECT_TRUE(has_text(x.display(), im, kStatus, "hangscope: 300 process(es) in D-state now"));
    const std::string& best = listed[250];
    EXPECT_TRUE(has_text(x.display(), im, kSummary,
                         "300 process(es) in D-state; longest-stuck: pid " + best + " (n" + best +
                             ") 5000.0s on w" + best));
}

TEST(Scan, AFailedScanSaysWhyOnStandardError) {
    if (geteuid() != 0) GTEST_SKIP() << "bind-mounting a fake /proc needs root";
    XServer x;
    ASSERT_TRUE(x.ok());
    for (const char* uptime : {"nan\n", "inf 12.00\n", "-inf\n", "1e999\n", "up\n"}) {
        SCOPED_TRACE(uptime);
        hs_test::FakeProc tree;
        tree.file("uptime", uptime);
        TempDir dir;
        const std::string shot = dir.file("shot.png");
        auto p = start_over(tree, x, dir, {"--screenshot", shot, "--quiet"});
        ASSERT_TRUE(p->wait_exit(30));
        EXPECT_EQ(p->exit_status(), 0);
        EXPECT_EQ(p->err(), kNoUptime);
        EXPECT_EQ(p->out(), "");
    }
}

TEST(Scan, EveryFailedRefreshSaysWhyOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "bind-mounting a fake /proc needs root";
    hs_test::FakeProc tree;
    tree.file("uptime", "nan\n");
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    auto p = start_over(tree, x, dir, {});
    const Window window = find_window(x.display(), kTitle, 20);
    ASSERT_NE(window, 0u) << p->err();
    ASSERT_TRUE(p->wait_err(kNoUptime, 1, 20)) << p->err();
    for (int refreshes = 1; refreshes <= 2; ++refreshes) {
        ASSERT_TRUE(p->wait_idle(10));
        ASSERT_TRUE(click(x, window, 100, 537)); // "Refresh"
        ASSERT_TRUE(p->wait_err(kNoUptime, 1 + refreshes, 20)) << p->err();
    }
    // The example data is no scan: nothing more on standard error.
    ASSERT_TRUE(click(x, window, 290, 537));
    ASSERT_TRUE(p->wait_out("hangscope: mock log -- 2 sample processes", 1, 20));
    EXPECT_EQ(p->err(), std::string(kNoUptime) + kNoUptime + kNoUptime);
    EXPECT_TRUE(p->running());
}
