// hangscope against real and fake /proc trees: real processes held in state D appear in its
// report and its window as ps sees them; a /proc whose uptime is not a number leaves the
// list empty and prints nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "e2e/app_test.h"
#include "e2e/harness.h"
#include "e2e/list_rows.h"
#include "support/dstate.h"
#include "support/ps.h"

using namespace e2e;

namespace {

constexpr Rect kStatus = {20, 40, 920, 26};
constexpr Rect kList = {20, 70, 920, 430};

struct Line {
    int pid = 0;
    std::string comm, wchan;
};

// The record lines of the report: "  %6d %-16s %-14s %7.1fs".
std::vector<Line> record_lines(const std::string& out) {
    std::vector<Line> lines;
    for (const std::string& text : split_lines(out)) {
        std::istringstream in(text);
        Line l;
        std::string age;
        if (text.rfind("  ", 0) == 0 && in >> l.pid >> l.comm >> l.wchan >> age &&
            age.back() == 's')
            lines.push_back(l);
    }
    return lines;
}

} // namespace

TEST(Proc, RealDStateProcessesAreListedAsPsSeesThem) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs_e2e_stuck_a", "hs_e2e_stuck_b"}, &error)) << error;

    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {}, dir, &app));
    const std::vector<Line> lines = record_lines(app.proc->out());

    int top = 0;
    for (pid_t pid : group.pids()) {
        SCOPED_TRACE(pid);
        const std::string ps = hs_test::ps_output("-o stat=,comm= -p " + std::to_string(pid));
        std::istringstream in(ps);
        std::string stat, comm;
        in >> stat >> comm;
        ASSERT_FALSE(stat.empty()) << ps;
        EXPECT_EQ(stat[0], 'D');
        const auto it =
            std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.pid == pid; });
        ASSERT_NE(it, lines.end()) << app.proc->out();
        EXPECT_EQ(it->comm, comm);
        // Others' stuck processes may come first.
        top = scroll_to_row(app, x, static_cast<int>(it - lines.begin()),
                            static_cast<int>(lines.size()), top);
        ASSERT_GE(top, 0);
        const Image im = grab(x.display(), app.window);
        EXPECT_TRUE(has_text(x.display(), im, kList, std::to_string(pid)));
        EXPECT_TRUE(has_text(x.display(), im, kList, comm));
    }
}

TEST(Proc, UptimeThatIsNoNumberLeavesTheListEmpty) {
    if (geteuid() != 0) GTEST_SKIP() << "bind-mounting a fake /proc needs root";
    TempDir fake;
    write_file(fake.file("uptime"), "not-a-number\n");

    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    Env env = x.env();
    env["QUILLKIT_THEME"] = kUnset;
    // A private mount namespace: the fake tree covers /proc for hangscope alone.
    Proc p({"unshare", "--mount", "--", "sh", "-c", "mount --bind \"$0\" /proc && exec \"$@\"",
            fake.path(), hangscope_path(), "--screenshot", shot, "--quiet"},
           env, dir.path());
    ASSERT_TRUE(p.wait_exit(30));
    EXPECT_EQ(p.exit_status(), 0) << p.err();
    EXPECT_EQ(p.out(), "");

    Image im;
    std::string error;
    ASSERT_TRUE(read_png(shot, im, error)) << error;
    Display* d = x.display();
    EXPECT_TRUE(has_text(d, im, kStatus, "hangscope: cannot read /proc/uptime"));
    for (const char* text : {"PID", "COMMAND", "WCHAN", "PROC-AGE"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(has_text(d, im, kList, text));
    }
    // None of the list view's own sample rows.
    EXPECT_FALSE(has_text(d, im, kList, "alpha.txt"));
    constexpr uint32_t kTextColour = 0x141414;
    EXPECT_EQ(rows_with_ink(im, kList.x + 2, kFirstRowY, kList.w - 4, kShown, kTextColour), 0);
}
