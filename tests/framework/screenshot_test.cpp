// gtest before Xlib: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include "framework/png.h"
#include "toolkit/x_error.h"

#include <thread>

#include "png_decode.h"
#include "temp_dir.h"
#include "x_window.h"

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

// Painted from another connection while the first capture is still black: the retry
// captures it (the paint falls between the first capture at 300 ms and the last at 900 ms).
TEST_F(Screenshot, RetriesWhileBlack) {
    const Window w = window(32, 24);
    const auto rgb = pattern(32, 24);
    std::thread painter([&] {
        Display* other = XOpenDisplay(nullptr);
        if (!other) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        paint(other, w, 32, 24, rgb);
        XCloseDisplay(other);
    });
    TempDir dir;
    const std::string path = dir / "late.png";
    std::string err;
    const bool ok = qk_screenshot_window(display, w, 0, 0, path, err);
    painter.join();
    ASSERT_TRUE(ok) << err;
    const DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.rgb == rgb) << "captured pixels differ";
}

TEST_F(Screenshot, FailuresLeaveNoFile) {
    struct Row {
        const char* name;
        bool map;
        const char* err;
    };
    const std::vector<Row> table = {
        {"stays black", true, "screenshot is solid black after retries"},
        // The X error of this XGetImage must not end the process.
        {"unmapped window", false, "XGetImage failed"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const Window w = window(20, 10, row.map);
        TempDir dir;
        const std::string path = dir / "none.png";
        const unsigned long errors = xf::x_error_count();
        std::string err;
        EXPECT_FALSE(qk_screenshot_window(display, w, 0, 0, path, err));
        EXPECT_EQ(err, row.err);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(xf::x_error_count() > errors, !row.map) << "X errors counted";
        XDestroyWindow(display, w);
        XSync(display, False); // the connection still serves requests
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
