// The window under real conditions: redrawn while another window covers it, redrawn many
// times under a theme, and focus moved by real clicks and keys. (Its destruction by another
// client: wm_test.)
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "e2e/app_test.h"
#include "e2e/harness.h"
#include "framework/options.h"
#include "monitor/presentation.h"
#include "support/app_window.h"
#include "toolkit/xf_state.h"

using namespace e2e;

namespace {

constexpr int kMockX = 290, kMockY = 537;       // centre of "Show example data"
constexpr int kRefreshX = 100, kRefreshY = 537; // centre of "Refresh"
constexpr int kFirstRowY = 92;                  // top of the list's first row
constexpr const char* kMockStatus = "hangscope: mock log -- 2 sample processes";

// Where two pictures of the same size differ: the count and the first pixel.
struct Difference {
    int count = 0;
    int x = -1, y = -1;
};
Difference difference(const Image& a, const Image& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.px.empty()) {
        d.count = -1;
        return d;
    }
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y) && d.count++ == 0) {
                d.x = x;
                d.y = y;
            }
    return d;
}

::testing::AssertionResult same_pixels(const Image& a, const Image& b) {
    const Difference d = difference(a, b);
    if (d.count == 0) return ::testing::AssertionSuccess();
    if (d.count < 0) return ::testing::AssertionFailure() << "sizes differ or no picture";
    return ::testing::AssertionFailure()
           << d.count << " pixels differ, the first at (" << d.x << ", " << d.y << "): " << std::hex
           << a.at(d.x, d.y) << " against " << b.at(d.x, d.y);
}

std::vector<std::string> theme_args(const char* theme) {
    if (!*theme) return {};
    return {"--theme", theme};
}

// A window of another client, override-redirect (no window manager moves it), over `area`
// of `target`.
Window cover(Display* d, Window target, Rect area) {
    Window child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(d, target, DefaultRootWindow(d), area.x, area.y, &rx, &ry, &child);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x00FF00;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), rx, ry, static_cast<unsigned>(area.w),
                                   static_cast<unsigned>(area.h), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

// Takes the covers away; true once hangscope has answered the Expose events.
bool uncover(Display* d, App& app, std::initializer_list<Window> covers) {
    const long before = app.proc->sleeps();
    for (Window w : covers)
        XDestroyWindow(d, w);
    XSync(d, False);
    return app.proc->wait_idle(10, before);
}

// hangscope showing the example data for the `times`th time, after a click on its button.
bool show_example_data(const XServer& x, App& app, int times = 1) {
    const long before = app.proc->sleeps();
    return click(x, app.window, kMockX, kMockY) && app.proc->wait_out(kMockStatus, times, 20) &&
           app.proc->wait_idle(10, before);
}

bool clicks(const XServer& x, Window window, int wx, int wy, int times) {
    return run_cmd({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(wx),
                    std::to_string(wy), "click", "--repeat", std::to_string(times), "--delay", "5",
                    "1"},
                   x.env())
               .status == 0;
}

// The window as hangscope's own code draws it once on a fresh window of this process, with
// the example data shown after a click on its button and row `selected` selected.
Image single_draw(Display* d, const char* theme, int selected) {
    const char* args[] = {"reference", "--theme", theme};
    QkOptions options;
    FILE* null_out = std::fopen("/dev/null", "w");
    const int parsed = qk_options_parse(3, const_cast<char**>(args), "reference", "1", "", {}, {},
                                        options, null_out, null_out);
    std::fclose(null_out);
    if (parsed != 0) return {};
    g_theme = options.theme;
    g_display = d;
    const int screen = DefaultScreen(d);
    g_window =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 960, 680, 0, 0, background_pixel());
    XSelectInput(d, g_window, ExposureMask);
    XMapWindow(d, g_window);
    XEvent e;
    XWindowEvent(d, g_window, ExposureMask, &e); // viewable: the cards read back the background
    g_gc = DefaultGC(d, screen);
    auto styles = std::make_unique<SStyle_Manager>();
    create_widgets(*styles);
    g_mock_button->focused = true; // as after its click
    // The example data as its button shows it (one draw), then the row asked for selected.
    do_mock();
    g_table->selected = selected;
    draw_all();
    XSync(d, False);
    const Image image = grab(d, g_window);
    XDestroyWindow(d, g_window);
    XSync(d, False);
    hs_test::delete_app_widgets();
    // The toolkit keeps its fonts for the process's life; this connection goes first.
    for (auto it = xf::font_cache().begin(); it != xf::font_cache().end();) {
        if (it->first.first != d) {
            ++it;
            continue;
        }
        XFreeFont(d, it->second);
        it = xf::font_cache().erase(it);
    }
    g_window = 0;
    g_display = nullptr;
    g_styles = nullptr;
    return image;
}

} // namespace

// A redraw while another window covers the list, then the cover goes: the window must show
// what it shows in a run that was never covered.
TEST(Window, UncoveredAfterACoveredRedrawAsIfNeverCovered) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Display* d = x.display();
    struct Row {
        const char* mode;
        const char* theme;
    };
    for (const Row& row :
         {Row{"immediate", ""}, Row{"dirty", ""}, Row{"retained", ""}, Row{"immediate", "nord"},
          Row{"dirty", "nord"}, Row{"retained", "github-light"}}) {
        SCOPED_TRACE(std::string(row.mode) + " " + row.theme);
        std::vector<std::string> args = {"--render-mode", row.mode};
        for (const std::string& a : theme_args(row.theme))
            args.push_back(a);

        TempDir uncovered_dir;
        App uncovered;
        ASSERT_TRUE(start_settled(x, args, uncovered_dir, &uncovered));
        ASSERT_TRUE(show_example_data(x, uncovered));
        const Image expected = grab(d, uncovered.window);
        uncovered.proc.reset();

        TempDir dir;
        App app;
        ASSERT_TRUE(start_settled(x, args, dir, &app));
        // The list, the status line and the left half of the summary; not the buttons.
        const Window over_list = cover(d, app.window, {10, 30, 940, 480});
        const Window over_summary = cover(d, app.window, {0, 570, 400, 40});
        ASSERT_TRUE(show_example_data(x, app));
        ASSERT_TRUE(uncover(d, app, {over_list, over_summary}));
        EXPECT_TRUE(same_pixels(grab(d, app.window), expected));
    }
}

// A cover that comes and goes while nothing is redrawn: the whole snapshot is copied back,
// without a redraw (which would leave a mark on the free background where it is).
TEST(Window, UncoveredWithoutARedrawFromTheSnapshot) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Display* d = x.display();
    for (const char* theme : {"", "nord"}) {
        SCOPED_TRACE(theme);
        TempDir dir;
        App app;
        ASSERT_TRUE(start_settled(x, theme_args(theme), dir, &app));
        const Image before_cover = grab(d, app.window);
        GC gc = XCreateGC(d, app.window, 0, nullptr);
        XSetForeground(d, gc, 0xFF0000);
        XFillRectangle(d, app.window, gc, 944, 630, 12, 30); // no widget covers it
        XFreeGC(d, gc);
        ASSERT_TRUE(uncover(d, app, {cover(d, app.window, {10, 30, 400, 200})}));
        EXPECT_TRUE(same_pixels(grab(d, app.window), before_cover));
    }
}

// Under a theme the cards blend their shadows over what the window shows: a redraw must
// leave every pixel as one draw on a fresh window leaves it, however many came before.
TEST(Window, RedrawsUnderAThemeLeaveEveryPixelAsOneDraw) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Display* d = x.display();
    for (const char* theme : {"github-dark", "solarized-light"}) {
        SCOPED_TRACE(theme);
        // Drawn and gone before hangscope starts: nothing covers its window.
        const Image first_row = single_draw(d, theme, 0);
        const Image second_row = single_draw(d, theme, 1);
        ASSERT_FALSE(first_row.px.empty());

        TempDir dir;
        App app;
        ASSERT_TRUE(start_settled(x, theme_args(theme), dir, &app));
        ASSERT_TRUE(show_example_data(x, app));
        EXPECT_TRUE(same_pixels(grab(d, app.window), first_row));

        // A click on the second row redraws once; twenty more change nothing else.
        long before = app.proc->sleeps();
        ASSERT_TRUE(click(x, app.window, 300, kFirstRowY + 18 + 9));
        ASSERT_TRUE(app.proc->wait_idle(10, before));
        const Image once = grab(d, app.window);
        EXPECT_TRUE(same_pixels(once, second_row));
        before = app.proc->sleeps();
        ASSERT_TRUE(clicks(x, app.window, 300, kFirstRowY + 18 + 9, 20));
        ASSERT_TRUE(app.proc->wait_idle(10, before));
        EXPECT_TRUE(same_pixels(grab(d, app.window), once));
    }
}

// Return and space act on the button pressed last, which draws the only focus ring; a press
// on a button also takes the focus from the list.
TEST(Window, ThePressedButtonTakesTheFocus) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {}, dir, &app));
    Proc& p = *app.proc;
    Display* d = x.display();

    ASSERT_TRUE(click(x, app.window, kRefreshX, kRefreshY));
    ASSERT_TRUE(p.wait_out("PROC-AGE", 2, 20));
    ASSERT_TRUE(show_example_data(x, app));
    {
        const Image im = grab(d, app.window);
        EXPECT_FALSE(flat_focus_ring(im, 20));
        EXPECT_TRUE(flat_focus_ring(im, 200));
    }
    struct Step {
        const char* key;
        int mock_reports; // reports of the example data so far
        int reports;
    };
    for (const Step& step : {Step{"Return", 2, 4}, Step{"space", 3, 5}}) {
        SCOPED_TRACE(step.key);
        ASSERT_TRUE(key(x, app.window, step.key));
        ASSERT_TRUE(p.wait_out("PROC-AGE", step.reports, 20));
        EXPECT_EQ(count_of(p.out(), kMockStatus), step.mock_reports);
    }

    // The list's keys reach it whichever widget has the focus: after the button press too.
    auto selected_row = [&](int row) { return flat_row_selected(grab(d, app.window), row); };
    long before = p.sleeps();
    ASSERT_TRUE(click(x, app.window, 300, kFirstRowY + 18 + 9));
    ASSERT_TRUE(p.wait_idle(10, before));
    ASSERT_TRUE(selected_row(1));
    ASSERT_TRUE(show_example_data(x, app, 4)); // selects row 0 again
    ASSERT_TRUE(selected_row(0));
    before = p.sleeps();
    ASSERT_TRUE(key(x, app.window, "Down"));
    ASSERT_TRUE(p.wait_idle(10, before));
    EXPECT_FALSE(selected_row(0));
    EXPECT_TRUE(selected_row(1));

    // Refresh pressed last: Return scans.
    ASSERT_TRUE(click(x, app.window, kRefreshX, kRefreshY));
    ASSERT_TRUE(p.wait_out("PROC-AGE", 7, 20));
    ASSERT_TRUE(p.wait_idle(10));
    {
        const Image im = grab(d, app.window);
        EXPECT_TRUE(flat_focus_ring(im, 20));
        EXPECT_FALSE(flat_focus_ring(im, 200));
    }
    ASSERT_TRUE(key(x, app.window, "Return"));
    ASSERT_TRUE(p.wait_out("PROC-AGE", 8, 20));
    EXPECT_EQ(count_of(p.out(), kMockStatus), 4);
}
