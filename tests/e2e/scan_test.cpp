// What hangscope finds and prints under hostile conditions: real processes in state D with
// line feeds and escape sequences in their names (ps as the oracle), hundreds of stuck
// processes and /proc trees it cannot read (fake trees mounted over /proc).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "e2e/app_test.h"
#include "e2e/harness.h"
#include "e2e/list_rows.h"
#include "support/dstate.h"
#include "support/fake_proc.h"
#include "support/ps.h"

using namespace e2e;

namespace {

constexpr Rect kStatus = {20, 40, 920, 26};
constexpr Rect kList = {20, 70, 920, 430};
constexpr Rect kSummary = {20, 576, 920, 28};
const char* const kNoUptime = "hangscope: cannot read /proc/uptime\n";
const char* const kNoneText = "(none - no process is stuck in uninterruptible sleep)";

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

// The picture hangscope takes of its window over `tree` with `args`, once it has ended with
// status 0 and written nothing on standard error; false (with why in `failure`) otherwise.
bool shot_over(const hs_test::FakeProc& tree, const XServer& x, std::vector<std::string> args,
               Image* image, std::string* failure) {
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    args.insert(args.begin(), {"--screenshot", shot, "--quiet"});
    auto p = start_over(tree, x, dir, args);
    if (!p->wait_exit(30) || p->exit_status() != 0 || !p->err().empty()) {
        *failure = "status " + std::to_string(p->exit_status()) + ": " + p->err();
        return false;
    }
    return read_png(shot, *image, *failure);
}

} // namespace

TEST(Scan, HostileNamesShowAsPsShowsThem) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs\ne2e", "\x1b[2J\x1b[31mred"}, &error)) << error;

    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {}, dir, &app));
    const std::string out = app.proc->out();
    const std::vector<ReportRow> rows = last_report(out);

    // Whoever else is stuck meanwhile, nothing but line ends may reach the terminal raw.
    for (char c : out) {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        ASSERT_TRUE(c == '\n' || !control) << out;
    }
    int top = 0;
    for (pid_t pid : group.pids()) {
        SCOPED_TRACE(pid);
        const std::string ps = hs_test::ps_output("-o comm= -p " + std::to_string(pid));
        std::istringstream in(ps);
        std::string comm;
        in >> comm;
        ASSERT_FALSE(comm.empty()) << ps;
        EXPECT_EQ(reported_comm(out, pid), comm) << out;
        // Others' stuck processes may come first.
        top = scroll_to_row(app, x, index_of(rows, pid), static_cast<int>(rows.size()), top);
        ASSERT_GE(top, 0);
        EXPECT_TRUE(has_text(x.display(), grab(x.display(), app.window), kList, comm));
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
    // The longest-stuck is listed after the first 128 (the pids all have four digits).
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

    // Listed: the longest-stuck and, of the others (all as long stuck), the lowest pids, in the
    // order of the listing.
    std::vector<std::string> by_pid = listed;
    std::sort(by_pid.begin(), by_pid.end());
    std::vector<std::string> kept(by_pid.begin(), by_pid.begin() + 127);
    if (std::find(kept.begin(), kept.end(), listed[250]) == kept.end())
        kept.push_back(listed[250]);
    else
        kept.push_back(by_pid[127]);
    std::vector<std::string> want;
    for (const std::string& name : listed)
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) want.push_back(name);
    const std::vector<std::string> lines = split_lines(p->out());
    ASSERT_EQ(lines.size(), 2u + 128 + 1) << p->out();
    EXPECT_EQ(lines[0], "hangscope: 300 process(es) in D-state now");
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(lines[2 + i].substr(0, 8), "    " + want[i]) << "record " << i;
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

namespace {

constexpr Rect kBand = {20, 606, 920, 74};

// A tree with one process, asleep, for a window with nothing stuck.
void add_sleeper(const hs_test::FakeProc& tree) {
    tree.file("uptime", "5000.00 100.00\n");
    tree.add("1", hs_test::stat_line("1", "init", 'S', 100), "do_epoll_wait\n");
}

class QuietBand : public ::testing::TestWithParam<const char*> {};

} // namespace

// With no process stuck there is nothing to detail: the band below the summary stays the
// window's background in every look, as it was before the band existed.
TEST_P(QuietBand, NothingStuckLeavesTheBandBlank) {
    if (geteuid() != 0) GTEST_SKIP() << "bind-mounting a fake /proc needs root";
    hs_test::FakeProc tree;
    add_sleeper(tree);
    XServer x;
    ASSERT_TRUE(x.ok());
    std::vector<std::string> args;
    if (*GetParam()) args = {"--theme", GetParam()};
    Image im;
    std::string error;
    ASSERT_TRUE(shot_over(tree, x, args, &im, &error)) << error;
    EXPECT_TRUE(has_text(x.display(), im, kSummary, kNoneText));
    const uint32_t background = im.at(5, kBand.y + 30);
    int other = 0;
    for (int y = kBand.y; y < kBand.y + kBand.h; ++y)
        for (int px = kBand.x; px < kBand.x + kBand.w; ++px)
            other += im.at(px, y) != background;
    EXPECT_EQ(other, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLook, QuietBand,
                         ::testing::Values("", "github-dark", "one-dark", "dracula", "monokai",
                                           "tokyo-night", "catppuccin-mocha", "nord",
                                           "solarized-dark", "gruvbox-dark", "github-light",
                                           "catppuccin-latte", "solarized-light"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = *info.param ? info.param : "flat";
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// A name with "&" is shown as it is in the summary and the band; where the scheduler cannot
// tell the blocked time (a tree without one), the age stands in and says so.
TEST(Scan, NamesWithAmpersandShowWholeAndTheAgeStandsInForTheBlockedTime) {
    if (geteuid() != 0) GTEST_SKIP() << "bind-mounting a fake /proc needs root";
    hs_test::FakeProc tree;
    add_sleeper(tree);
    tree.add("300", hs_test::stat_line("300", "db&backup", 'D', 10000), "nfs_wait\n");
    XServer x;
    ASSERT_TRUE(x.ok());
    Image im;
    std::string error;
    ASSERT_TRUE(shot_over(tree, x, {}, &im, &error)) << error;
    EXPECT_TRUE(has_text(x.display(), im, kSummary,
                         "1 process(es) in D-state; longest-stuck: pid 300 (db&backup) 4900.0s on "
                         "nfs_wait"));
    EXPECT_TRUE(has_text(x.display(), im, kBand,
                         "pid 300 (db&backup): 1 of 1 thread stuck, blocked time unknown (process "
                         "age 4900.0s), system call unknown"));
    EXPECT_TRUE(has_text(x.display(), im, kBand, "no file or mount known"));
    EXPECT_TRUE(has_text(x.display(), im, kBand, "scanned "));
}
