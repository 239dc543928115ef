// The list sorted by a click on a column's header, and the columns --columns chooses, seen on
// the window's pixels with the example data (4321 dd 183.4s and 9876 rsync 42.0s).
#include <gtest/gtest.h>

#include "e2e/harness.h"

using namespace e2e;

namespace {

constexpr int kMockX = 290, kMockY = 537;
constexpr int kHeaderY = 80, kFirstRowY = 92, kRowHeight = 18;
constexpr uint32_t kTextColour = 0x141414; // the flat look's text

Rect row_area(int row) {
    return {22, kFirstRowY + row * kRowHeight, 916, kRowHeight};
}

// Pixels of the text colour in the header cell [left, left + width): its title and any mark.
int header_ink(const Image& im, int left, int width) {
    int n = 0;
    for (int y = 71; y < 90; ++y)
        for (int x = left; x < left + width; ++x)
            n += im.at(x, y) == kTextColour;
    return n;
}

// The window once the example data are shown (the second row's "rsync" or "dd" drawn).
bool show_example(const XServer& x, App& app) {
    if (!settled(app) || !click(x, app.window, kMockX, kMockY)) return false;
    return wait_until(
        [&] {
            const Image im = grab(x.display(), app.window);
            return has_text(x.display(), im, row_area(1), "rsync") ||
                   has_text(x.display(), im, row_area(1), "dd");
        },
        10);
}

} // namespace

TEST(Sort, AHeaderClickSortsAndAgainReverses) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app = start_app(x, {}, dir);
    ASSERT_TRUE(show_example(x, app)) << app.proc->err();
    const Image unsorted = grab(x.display(), app.window);
    // The headers' left edges: PID 22, COMMAND 122, WCHAN 402, PROC-AGE 682 (200 wide).
    const int age_ink = header_ink(unsorted, 682, 200);

    struct Step {
        const char* name;
        int header_x; // a click there
        const char* first;
        const char* second;
    };
    const Step steps[] = {
        {"PROC-AGE: youngest first", 780, "rsync", "dd"},
        {"PROC-AGE again: oldest first", 780, "dd", "rsync"},
        {"COMMAND: by name", 200, "dd", "rsync"},
        {"COMMAND again: reversed", 200, "rsync", "dd"},
        {"PID: lowest first", 60, "4321", "9876"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(click(x, app.window, s.header_x, kHeaderY));
        Image im;
        EXPECT_TRUE(wait_until(
            [&] {
                im = grab(x.display(), app.window);
                return has_text(x.display(), im, row_area(0), s.first) &&
                       has_text(x.display(), im, row_area(1), s.second);
            },
            10));
    }
    // The PID header carries the mark now, PROC-AGE no longer.
    const Image last = grab(x.display(), app.window);
    EXPECT_GT(header_ink(last, 22, 100), header_ink(unsorted, 22, 100));
    EXPECT_EQ(header_ink(last, 682, 200), age_ink);
    // The selection went with its process: dd (4321) was selected, it is row 0 now.
    EXPECT_NE(last.at(900, kFirstRowY + 9), last.at(900, kFirstRowY + kRowHeight + 9));
}

TEST(Sort, ColumnsChosenOnTheCommandLine) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app = start_app(x, {"--columns", "pid,command,wchan,blocked,mount"}, dir);
    ASSERT_TRUE(show_example(x, app)) << app.proc->err();
    const Image im = grab(x.display(), app.window);
    const Rect header = {20, 70, 920, 20};
    for (const char* title : {"PID", "COMMAND", "WCHAN", "BLOCKED", "MOUNT"})
        EXPECT_TRUE(has_text(x.display(), im, header, title)) << title;
    EXPECT_FALSE(has_text(x.display(), im, header, "PROC-AGE"));
    EXPECT_TRUE(has_text(x.display(), im, row_area(0), "/srv/nfs"));
    EXPECT_TRUE(has_text(x.display(), im, row_area(1), "/media/usb"));
    EXPECT_TRUE(has_text(x.display(), im, row_area(0), "183.4s"));
}

TEST(Sort, UnknownColumnIsAnOptionError) {
    XServer x;
    ASSERT_TRUE(x.ok());
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* err;
    };
    const Row rows[] = {
        {"unknown", {"--columns", "pid,bogus"}, "error: unknown column 'bogus'"},
        {"empty name", {"--columns=pid,,command"}, "error: unknown column ''"},
        {"no list", {"--columns"}, "error: --columns needs a list of columns"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> argv = {hangscope_path()};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        TempDir dir;
        Proc p(argv, x.env(), dir.path());
        ASSERT_TRUE(p.wait_exit(10));
        EXPECT_EQ(p.exit_status(), 2);
        EXPECT_EQ(p.err().rfind(r.err, 0), 0u) << p.err();
    }
}
