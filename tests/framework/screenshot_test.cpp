// gtest before Xlib: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include "framework/png.h"
#include "toolkit/x_error.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <utility>

#include "png_decode.h"
#include "support/own_xvfb.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

// Runs once, after the next XGetImage of this process has returned.
std::function<void()> g_after_get_image;

} // namespace

// The real XGetImage, then the hook: what a test needs to happen between two captures.
extern "C" XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned int width,
                             unsigned int height, unsigned long plane_mask, int format) {
    using Real =
        XImage* (*)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XGetImage"));
    XImage* image = real(display, d, x, y, width, height, plane_mask, format);
    if (const std::function<void()> hook = std::exchange(g_after_get_image, nullptr)) hook();
    return image;
}

namespace {

class Screenshot : public testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server";
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    Window window(int width, int height, bool map = true) {
        const Window w = make_window(display, width, height, map);
        EXPECT_NE(w, 0u) << "window never exposed";
        return w;
    }

    Display* display = nullptr;
};

TEST_F(Screenshot, CapturesWhatWasPainted) {
    struct Row {
        const char* name;
        int width, height;
        std::vector<unsigned char> rgb;
    };
    std::vector<unsigned char> one_blue(40 * 30 * 3, 0);
    one_blue[(7 * 40 + 11) * 3 + 2] = 1;
    const std::vector<Row> table = {
        {"a pattern", 64, 48, pattern(64, 48)},
        {"black but one pixel of blue 1", 40, 30, one_blue},
        {"1x1", 1, 1, {200, 100, 50}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const Window w = window(row.width, row.height);
        paint(display, w, row.width, row.height, row.rgb);
        TempDir dir;
        const std::string path = dir / "shot.png";
        std::string err;
        ASSERT_TRUE(qk_screenshot_window(display, w, 0, 0, path, err)) << err;
        const DecodedPng png = decode_png(path);
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_EQ(png.width, row.width);
        EXPECT_EQ(png.height, row.height);
        EXPECT_TRUE(png.rgb == row.rgb) << "captured pixels differ";
        XDestroyWindow(display, w);
    }
}

// Painted from another connection right after the first capture, which was black: the
// retry captures the paint. The paint comes from the wrapper of XGetImage below, once the
// real call has returned, so it falls between the two captures however the threads run.
TEST_F(Screenshot, RetriesWhileBlack) {
    const Window w = window(32, 24);
    const auto rgb = pattern(32, 24);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    int captures_before_paint = 0;
    g_after_get_image = [&] {
        ++captures_before_paint;
        paint(other, w, 32, 24, rgb);
    };
    TempDir dir;
    const std::string path = dir / "late.png";
    std::string err;
    const bool ok = qk_screenshot_window(display, w, 0, 0, path, err);
    g_after_get_image = nullptr;
    XCloseDisplay(other);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(captures_before_paint, 1);
    const DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.rgb == rgb) << "captured pixels differ";
}

// A window that cannot be read back is refused before any read-back: no X error (which
// the service thread's display could not take) and no file.
TEST_F(Screenshot, FailuresLeaveNoFile) {
    const int sw = DisplayWidth(display, DefaultScreen(display));
    const int sh = DisplayHeight(display, DefaultScreen(display));
    const std::string screen = std::to_string(sw) + "x" + std::to_string(sh);
    struct Row {
        const char* name;
        bool map;
        int x, width, height;
        std::string err;
    };
    const std::vector<Row> table = {
        {"stays black", true, 0, 20, 10, "screenshot is solid black after retries"},
        {"unmapped window", false, 0, 20, 10, "XGetImage failed"},
        {"larger than the screen", true, 0, sw + 100, 10,
         "window " + std::to_string(sw + 100) + "x10 at +0+0 is not wholly on the " + screen +
             " screen"},
        {"partly left of the screen", true, -5, 20, 10,
         "window 20x10 at +-5+0 is not wholly on the " + screen + " screen"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const Window w = window(row.width, row.height, row.map);
        if (row.x != 0) {
            XMoveWindow(display, w, row.x, 0);
            XSync(display, False);
        }
        TempDir dir;
        const std::string path = dir / "none.png";
        const unsigned long errors = xf::x_error_count();
        std::string err;
        EXPECT_FALSE(qk_screenshot_window(display, w, 0, 0, path, err));
        EXPECT_EQ(err, row.err);
        EXPECT_FALSE(std::filesystem::exists(path));
        XSync(display, False);
        EXPECT_EQ(xf::x_error_count(), errors) << "a read-back was tried";
        XDestroyWindow(display, w);
        XSync(display, False); // the connection still serves requests
    }
}

// On every TrueColor depth the colours come out as the server stores them: each colour
// allocated (the server's own rounding) and captured again differs from the one asked for
// by less than one step of the depth's channels. Other visuals are refused.
TEST(ScreenshotDepth, ConvertsByTheVisualsMasks) {
    struct Row {
        const char* screen;
        int tolerance; // half a step of the coarsest channel, rounded up
        std::string err;
    };
    const std::vector<Row> table = {
        {"320x200x15", 5, ""},
        {"320x200x16", 5, ""},
        {"320x200x24", 0, ""},
        {"320x200x30", 1, ""},
        {"320x200x8", 0, "cannot capture a window of depth 8 without a TrueColor visual"},
    };
    const std::vector<std::array<int, 3>> colours = {
        {255, 0, 0},    {0, 255, 0},    {0, 0, 255},     {255, 255, 255}, {1, 2, 3},
        {200, 100, 50}, {17, 130, 250}, {128, 128, 128}, {250, 5, 127},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.screen);
        OwnXvfb server(row.screen);
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        Display* d = XOpenDisplay(server.display().c_str());
        ASSERT_NE(d, nullptr);
        const int stripe = 4, height = 6;
        const int width = stripe * static_cast<int>(colours.size());
        const Window w = make_window(d, width, height);
        ASSERT_NE(w, 0u);
        GC gc = XCreateGC(d, w, 0, nullptr);
        const Colormap cmap = DefaultColormap(d, DefaultScreen(d));
        for (size_t i = 0; i < colours.size(); ++i) {
            XColor c{};
            c.red = static_cast<unsigned short>(colours[i][0] * 257);
            c.green = static_cast<unsigned short>(colours[i][1] * 257);
            c.blue = static_cast<unsigned short>(colours[i][2] * 257);
            c.flags = DoRed | DoGreen | DoBlue;
            ASSERT_TRUE(XAllocColor(d, cmap, &c));
            XSetForeground(d, gc, c.pixel);
            XFillRectangle(d, w, gc, static_cast<int>(i) * stripe, 0, stripe, height);
        }
        XFreeGC(d, gc);
        XSync(d, False);

        TempDir dir;
        const std::string path = dir / "depth.png";
        std::string err;
        const bool ok = qk_screenshot_window(d, w, 0, 0, path, err);
        XCloseDisplay(d);
        EXPECT_EQ(ok, row.err.empty());
        EXPECT_EQ(err, row.err);
        if (!ok) {
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        const DecodedPng png = decode_png(path);
        ASSERT_TRUE(png.ok) << png.error;
        ASSERT_EQ(png.width, width);
        for (size_t i = 0; i < colours.size(); ++i) {
            const unsigned char* px = &png.rgb[3 * (i * stripe + 1)];
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_LE(std::abs(px[ch] - colours[i][ch]), row.tolerance)
                    << "colour " << i << " channel " << ch << ": " << int(px[ch]) << " for "
                    << colours[i][ch];
        }
    }
}

TEST_F(Screenshot, CreatesFoldersAndReplacesAFile) {
    const Window w = window(16, 8);
    const auto rgb = pattern(16, 8);
    paint(display, w, 16, 8, rgb);
    TempDir dir;
    const std::string path = dir / "shots/today/win.png";
    std::string err;
    ASSERT_TRUE(qk_screenshot_window(display, w, 0, 0, path, err)) << err;
    write_file(path, std::string(100000, 'x')); // longer than the PNG: it must be truncated
    ASSERT_TRUE(qk_screenshot_window(display, w, 0, 0, path, err)) << err;
    const DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.rgb == rgb);
    EXPECT_LT(read_file(path).size(), 1000u);
}

} // namespace
