// Clicks and keys sent with xdotool to the running window: what is printed and what is
// drawn afterwards.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "e2e/app_test.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

constexpr int kRefreshX = 100, kRefreshY = 537; // centre of "Refresh"
constexpr int kMockX = 290, kMockY = 537;       // centre of "Show example data"
constexpr Rect kStatus = {20, 40, 920, 26};
constexpr Rect kSummary = {20, 576, 920, 28};
constexpr Rect kList = {20, 70, 920, 430};
// Report rows of the list: the first one's top, and how many fit.
constexpr int kFirstRowY = 92, kVisibleRows = 22;
constexpr uint32_t kTextColour = 0x141414; // the "default" style's text without a theme

const char* const kMockReport = "hangscope: mock log -- 2 sample processes\n"
                                "     PID COMMAND          WCHAN          PROC-AGE\n"
                                "    4321 dd               wait_on_page     183.4s\n"
                                "    9876 rsync            do_sys_poll       42.0s\n";

// The last report of the output: its status line and its record lines.
struct Report {
    std::string status;
    int records = 0;
};
Report last_report(const std::string& out) {
    Report r;
    const std::vector<std::string> lines = split_lines(out);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].find("     PID COMMAND") != 0) continue;
        r.status = lines[i - 1];
        r.records = 0;
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("  ", 0) == 0 &&
                               lines[j].find("(none") == std::string::npos;
             ++j)
            ++r.records;
    }
    return r;
}

} // namespace

class Input : public AppTest {};

TEST_F(Input, ButtonsAndReturnScanOrShowTheExampleData) {
    ASSERT_TRUE(start());
    Proc& p = *app.proc;

    // No button has the focus yet: Return does nothing, so the example data's report is
    // the second one.
    ASSERT_TRUE(key(x, app.window, "Return"));
    ASSERT_TRUE(click(x, app.window, kMockX, kMockY));
    ASSERT_TRUE(p.wait_out("PROC-AGE", 2, 20));
    EXPECT_EQ(report_count(p.out()), 2);
    EXPECT_NE(p.out().find(kMockReport), std::string::npos) << p.out();
    ASSERT_TRUE(p.wait_idle(10));
    {
        const Image im = grab(x.display(), app.window);
        Display* d = x.display();
        EXPECT_TRUE(has_text(d, im, kStatus, "hangscope: mock log -- 2 sample processes"));
        EXPECT_TRUE(has_text(d, im, kSummary,
                             "2 mock D-state processes (dd stuck 183.4s, rsync stuck 42.0s)"));
        for (const char* cell :
             {"4321", "dd", "wait_on_page", "183.4s", "9876", "rsync", "do_sys_poll", "42.0s"}) {
            SCOPED_TRACE(cell);
            EXPECT_TRUE(has_text(d, im, kList, cell));
        }
        EXPECT_EQ(
            rows_with_ink(im, kList.x + 2, kFirstRowY, kList.w - 4, kVisibleRows, kTextColour), 2);
        EXPECT_TRUE(flat_row_selected(im, 0));
    }

    // A click on the list selects the row under it; Up, with the list focused, moves back.
    // Neither prints anything.
    struct Step {
        const char* name;
        bool is_click;
        int selected;
    };
    for (const Step& step : {Step{"click on the second row", true, 1}, Step{"Up", false, 0}}) {
        SCOPED_TRACE(step.name);
        const long before = p.sleeps();
        ASSERT_TRUE(step.is_click ? click(x, app.window, 300, kFirstRowY + 18 + 9)
                                  : key(x, app.window, "Up"));
        ASSERT_TRUE(p.wait_idle(10, before));
        const Image im = grab(x.display(), app.window);
        EXPECT_TRUE(flat_row_selected(im, step.selected));
        EXPECT_FALSE(flat_row_selected(im, 1 - step.selected));
        EXPECT_EQ(report_count(p.out()), 2);
    }

    // Refresh scans again; what it printed is what the window shows.
    ASSERT_TRUE(click(x, app.window, kRefreshX, kRefreshY));
    ASSERT_TRUE(p.wait_out("PROC-AGE", 3, 20));
    ASSERT_TRUE(p.wait_idle(10));
    {
        const Report r = last_report(p.out());
        EXPECT_EQ(r.status.find("hangscope: "), 0u) << r.status;
        const Image im = grab(x.display(), app.window);
        EXPECT_TRUE(has_text(x.display(), im, kStatus, r.status));
        EXPECT_EQ(
            rows_with_ink(im, kList.x + 2, kFirstRowY, kList.w - 4, kVisibleRows, kTextColour),
            std::min(r.records, kVisibleRows));
    }

    // Refresh was pressed last: Return activates it.
    ASSERT_TRUE(key(x, app.window, "Return"));
    ASSERT_TRUE(p.wait_out("PROC-AGE", 4, 20));
    EXPECT_EQ(count_of(p.out(), "hangscope: mock log"), 1);
    EXPECT_TRUE(p.running());
}

namespace {

// hangscope's own counts on its window (_HANGSCOPE_REDRAWS): inputs handled, full redraws.
struct Counts {
    long inputs = -1;
    long redraws = -1;
};
Counts counts(Display* d, Window w) {
    Counts c;
    const Atom atom = XInternAtom(d, "_HANGSCOPE_REDRAWS", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom, 0, 2, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 32 && n == 2) {
        const long* values = reinterpret_cast<const long*>(data);
        c.inputs = values[0];
        c.redraws = values[1];
    }
    if (data) XFree(data);
    return c;
}

class Redraws : public AppTest, public ::testing::WithParamInterface<const char*> {};

} // namespace

// Every input a widget takes is drawn once: a click (press, then release) twice, Return and
// an arrow key once, whether it scans, shows the example data or moves the selection; an
// input nobody takes is not drawn at all.
TEST_P(Redraws, OneFullRedrawPerAcceptedInput) {
    std::vector<std::string> args;
    if (*GetParam()) args = {"--theme", GetParam()};
    ASSERT_TRUE(start(args));
    Display* d = x.display();
    struct Step {
        const char* name;
        bool is_click;
        int x, y;        // a click's place
        const char* key; // or a key
        int inputs, redraws;
    };
    const Step steps[] = {
        {"click on Refresh", true, kRefreshX, kRefreshY, nullptr, 2, 2},
        {"Return on the focused Refresh", false, 0, 0, "Return", 1, 1},
        {"click on Show example data", true, kMockX, kMockY, nullptr, 2, 2},
        {"click on the second row (the release is nobody's)", true, 300, kFirstRowY + 18 + 9,
         nullptr, 2, 1},
        {"Up in the focused list", false, 0, 0, "Up", 1, 1},
        {"a key nobody takes", false, 0, 0, "a", 1, 0},
        {"click beside every widget", true, 950, 650, nullptr, 2, 0},
    };
    Counts before = counts(d, app.window);
    ASSERT_GE(before.inputs, 0) << "no counts on the window";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.is_click ? click(x, app.window, step.x, step.y)
                                  : key(x, app.window, step.key));
        // The counts are set after the redraws of the inputs they count.
        Counts now;
        EXPECT_TRUE(wait_until(
            [&] {
                now = counts(d, app.window);
                return now.inputs >= before.inputs + step.inputs;
            },
            10));
        EXPECT_EQ(now.inputs - before.inputs, step.inputs);
        EXPECT_EQ(now.redraws - before.redraws, step.redraws);
        before = now;
    }
    EXPECT_TRUE(app.proc->running());
}

INSTANTIATE_TEST_SUITE_P(FlatAndThemed, Redraws, ::testing::Values("", "github-dark"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "themed" : "flat");
                         });
