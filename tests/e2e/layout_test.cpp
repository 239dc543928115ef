// The layout follows the window: under openbox the window is resized with xdotool and the
// list, the buttons, the summary and the details band are looked for on its pixels; the
// window tells the window manager its smallest size, its class and its process.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "e2e/app_test.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

constexpr int kMinWidth = 640, kMinHeight = 480;

bool window_size(Display* d, Window w, int* width, int* height) {
    XWindowAttributes a;
    XSync(d, False);
    if (!XGetWindowAttributes(d, w, &a)) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

bool resize(const XServer& x, Window w, int width, int height) {
    return run_cmd({"xdotool", "windowsize", std::to_string(w), std::to_string(width),
                    std::to_string(height)},
                   x.env())
               .status == 0;
}

// The window at `width` x `height` shows the example data with every part in its place: the
// buttons 160 pixels above the bottom edge, the band's last line at its bottom, the list's
// last header at its right, reaching to 20 pixels from the right edge.
void expect_laid_out(const XServer& x, Window w, int width, int height) {
    Image im;
    const int dy = height - 680;
    const bool found = wait_until(
        [&] {
            im = grab(x.display(), w);
            return im.width == width && im.height == height &&
                   has_text(x.display(), im, {20, 520 + dy, 160, 34}, "Refresh");
        },
        10);
    ASSERT_TRUE(found) << "no Refresh button at y " << 520 + dy << " in " << im.width << "x"
                       << im.height;
    EXPECT_TRUE(has_text(x.display(), im, {200, 520 + dy, 180, 34}, "Show example data"));
    EXPECT_TRUE(has_text(x.display(), im, {20, 576 + dy, width - 40, 28}, "2 mock D-state"));
    EXPECT_TRUE(
        has_text(x.display(), im, {20, 608 + dy, width - 40, 72}, "example data, not a scan"));
    // PROC-AGE starts at 2 + (100 + 280 + 280) shares of the columns' room.
    const int room = width - 40 - 60;
    const int age_left = 22 + 100 * room / 860 + 280 * room / 860 + 280 * room / 860;
    EXPECT_TRUE(has_text(x.display(), im, {age_left, 70, 200 * room / 860, 20}, "PROC-AGE"));
    // The list's frame: its right edge 20 pixels in, and its bottom 180 above the window's.
    const uint32_t frame = im.at(width - 21, 100);
    EXPECT_EQ(im.at(width - 21, 250), frame);
    EXPECT_NE(im.at(width - 19, 250), frame);
    EXPECT_EQ(im.at(300, 499 + dy), frame);
}

} // namespace

TEST(Layout, FollowsTheWindowDownToItsSmallestSize) {
    XServer x(true);
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {}, dir, &app));
    Display* d = x.display();

    // What the window manager is told.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(d, app.window, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, kMinWidth);
    EXPECT_EQ(hints.min_height, kMinHeight);
    XClassHint klass{};
    ASSERT_TRUE(XGetClassHint(d, app.window, &klass));
    EXPECT_STREQ(klass.res_name, "hangscope");
    EXPECT_STREQ(klass.res_class, "Hangscope");
    XFree(klass.res_name);
    XFree(klass.res_class);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(d, app.window, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long*>(data), app.proc->pid());
    XFree(data);

    ASSERT_TRUE(click(x, app.window, 290, 537));
    struct Size {
        int width, height;
    };
    for (const Size s : {Size{1200, 900}, Size{1270, 700}, Size{kMinWidth, kMinHeight}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        ASSERT_TRUE(resize(x, app.window, s.width, s.height));
        expect_laid_out(x, app.window, s.width, s.height);
    }
    // Smaller than that, the window manager keeps the smallest size.
    ASSERT_TRUE(resize(x, app.window, 400, 300));
    int w = 0, h = 0;
    ASSERT_TRUE(window_size(d, app.window, &w, &h));
    EXPECT_GE(w, kMinWidth);
    EXPECT_GE(h, kMinHeight);
}

TEST(Layout, FullscreenUsesTheWholeScreen) {
    XServer x;
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {"--fullscreen"}, dir, &app));
    ASSERT_TRUE(click(x, app.window, 290, 537 + (1022 - 680)));
    // The display is 1280x1024: the window 1278x1022 inside its border.
    expect_laid_out(x, app.window, 1278, 1022);
}
