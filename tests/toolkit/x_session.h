#pragma once
// A mapped window on the test's X server, a GC, and read-back helpers for pixel checks.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "toolkit/design.h"
#include "toolkit/style.h"
#include "toolkit/xf_state.h"
#include "env_guard.h"

namespace hs_test {

constexpr uint32_t kWhite = 0xFFFFFF;

// The one connection of the test program, opened by the first test that needs it.
inline Display*& shared_display_ref() {
    static Display* d = nullptr;
    return d;
}

class XSession : public ::testing::Test {
  protected:
    static constexpr int kW = 1000, kH = 500;

    void SetUp() override {
        display = shared_display();
        ASSERT_NE(display, nullptr) << "no X server (DISPLAY)";
        screen = DefaultScreen(display);
        window = open_window(0, 0, kW, kH);
        gc = XCreateGC(display, window, 0, nullptr);
        styles.display = display;
        styles.window = window;
        styles.screen = screen;
        styles.gc = gc;
        xf::design_ref() = xf::Design();
        clear(kWhite);
    }

    void TearDown() override {
        if (!display) return;
        xf::design_ref() = xf::Design();
        XFreeGC(display, gc);
        for (Window w : windows_)
            XDestroyWindow(display, w);
        XSync(display, False);
    }

    // One connection for the whole test program, as in the application: the toolkit's
    // caches keep fonts and colours per connection for the life of the process.
    static Display* shared_display() {
        Display*& d = shared_display_ref();
        if (!d) d = XOpenDisplay(nullptr);
        return d;
    }

    // An override-redirect window (no window manager moves it), mapped and viewable.
    Window open_window(int x, int y, int w, int h) {
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.background_pixel = WhitePixel(display, screen);
        Window win =
            XCreateWindow(display, RootWindow(display, screen), x, y, w, h, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        windows_.push_back(win);
        XMapRaised(display, win);
        for (int i = 0; i < 200; ++i) { // bounded: at most two seconds
            XWindowAttributes wa;
            XSync(display, False);
            if (XGetWindowAttributes(display, win, &wa) && wa.map_state == IsViewable) break;
            timespec ts{0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
        return win;
    }

    void clear(uint32_t rgb, Window w = 0) {
        XSetForeground(display, gc, rgb);
        XFillRectangle(display, w ? w : window, gc, 0, 0, kW, kH);
        XSync(display, False);
    }

    // The pixels of a rectangle as 0xRRGGBB, rows top to bottom.
    std::vector<uint32_t> grab(int x, int y, int w, int h, Window win = 0) {
        XSync(display, False);
        std::vector<uint32_t> out;
        XImage* im = XGetImage(display, win ? win : window, x, y, w, h, AllPlanes, ZPixmap);
        if (!im) {
            ADD_FAILURE() << "XGetImage failed";
            return out;
        }
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                out.push_back(static_cast<uint32_t>(XGetPixel(im, i, j)) & 0xFFFFFF);
        XDestroyImage(im);
        return out;
    }

    uint32_t pixel(int x, int y) {
        const std::vector<uint32_t> p = grab(x, y, 1, 1);
        return p.empty() ? 0xFFFFFFFF : p[0];
    }

    // Count of pixels of the rectangle that differ from rgb.
    int count_not(int x, int y, int w, int h, uint32_t rgb) {
        int n = 0;
        for (uint32_t p : grab(x, y, w, h))
            n += p != rgb;
        return n;
    }

    // The default style of the widgets' tests: grey box, black text in the 6 x 13 "fixed".
    void add_default_style(int radius = 0) {
        styles.add_style_ex("default", {200, 200, 200}, {100, 100, 100}, {0, 0, 255}, {0, 0, 0},
                            radius, 1, "fixed");
        styles.default_index = styles.index_of("default");
        ASSERT_FALSE(styles.styles.empty());
        ASSERT_NE(styles.styles[0].font, nullptr);
    }

    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    SStyle_Manager styles;

  private:
    std::vector<Window> windows_;
};

// At the end of the program: the fonts the toolkit cached for the shared connection are
// freed (the toolkit itself never frees them) and the connection is closed.
class XSessionEnvironment : public ::testing::Environment {
  public:
    void TearDown() override {
        Display*& d = shared_display_ref();
        if (!d) return;
        for (auto it = xf::font_cache().begin(); it != xf::font_cache().end();) {
            if (it->first.first == d) {
                XFreeFont(d, it->second);
                it = xf::font_cache().erase(it);
            } else {
                ++it;
            }
        }
        XCloseDisplay(d);
        d = nullptr;
    }
};

inline ::testing::Environment* const g_x_session_environment =
    ::testing::AddGlobalTestEnvironment(new XSessionEnvironment);

} // namespace hs_test
