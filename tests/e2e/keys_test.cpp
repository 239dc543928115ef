// The keyboard alone: Tab and Shift+Tab move the focus among the list and the two buttons,
// Return and space press the focused button, and the list's keys reach the list whichever
// widget has the focus, without a click anywhere.
#include <gtest/gtest.h>

#include "e2e/app_test.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

constexpr const char* kMockStatus = "hangscope: mock log -- 2 sample processes";

} // namespace

TEST(Keys, TheKeyboardAloneReachesEveryWidget) {
    XServer x;
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {}, dir, &app));
    Proc& p = *app.proc;
    Display* d = x.display();
    const Image start = grab(d, app.window);
    EXPECT_FALSE(flat_focus_ring(start, 20));
    EXPECT_FALSE(flat_focus_ring(start, 200));

    // Each step: a key, then which button shows the ring (-1: none), and how many example
    // data reports and row 0 or 1 selected (-1: not looked at) there are by then.
    struct Step {
        const char* key;
        int ring_at;
        int mock_reports;
        int selected;
    };
    const Step steps[] = {
        {"Tab", 20, 0, -1},       // list -> Refresh
        {"Tab", 200, 0, -1},      // -> Show example data
        {"space", 200, 1, 0},     // pressed: the example rows, row 0 selected
        {"Down", 200, 1, 1},      // the list's keys with a button focused
        {"Home", 200, 1, 0},      //
        {"End", 200, 1, 1},       //
        {"Tab", -1, 1, 1},        // -> the list
        {"Up", -1, 1, 0},         //
        {"Return", -1, 1, 0},     // the list has no button to press
        {"shift+Tab", 200, 1, 0}, // back to Show example data
        {"Return", 200, 2, 0},    // pressed again
        {"shift+Tab", 20, 2, 0},  // -> Refresh
        {"shift+Tab", -1, 2, 0},  // -> the list
        {"Next", -1, 2, 1},       // Page Down: the last row
        {"Prior", -1, 2, 0},      // Page Up
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        const long before = p.sleeps();
        ASSERT_TRUE(key(x, app.window, s.key));
        ASSERT_TRUE(p.wait_idle(10, before));
        EXPECT_EQ(count_of(p.out(), kMockStatus), s.mock_reports);
        const Image im = grab(d, app.window);
        EXPECT_EQ(flat_focus_ring(im, 20), s.ring_at == 20);
        EXPECT_EQ(flat_focus_ring(im, 200), s.ring_at == 200);
        if (s.selected >= 0) {
            EXPECT_TRUE(flat_row_selected(im, s.selected));
            EXPECT_FALSE(flat_row_selected(im, 1 - s.selected));
        }
    }
}
