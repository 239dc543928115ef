// The details band on a reader stuck on a mount with a long path: every line stays inside the
// band's right margin, and once the example data replace it the band is pixel for pixel the
// band of a window that never showed the long lines. In every render mode, flat and polished.
// The test runs in a mount namespace of its own.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "framework/theme.h"
#include "monitor/band.h"
#include "monitor/presentation.h"
#include "support/app_window.h"
#include "support/dead_mount.h"
#include "toolkit/design.h"
#include "toolkit/xf_state.h"

using hs_test::DeadMount;

namespace {

constexpr int kBandTop = 608, kWidth = 960, kMargin = 940;

SStyle_Manager* g_manager = nullptr;

struct Look {
    const char* name;
    const char* theme; // null: flat
    int mode;
};

// A fresh 960x680 window of this look with the widgets on it, as main builds them.
void open_window(const Look& look) {
    if (!g_display) g_display = XOpenDisplay(nullptr);
    ASSERT_NE(g_display, nullptr);
    const QkTheme* theme = look.theme ? qk_theme_find(look.theme) : nullptr;
    qk_theme_active_ref() = theme;
    g_theme = theme;
    xf::design_ref() = xf::Design{};
    qk_apply_design(theme);
    xf::render_mode_state() = look.mode;
    xf::retained_scene().exposed = true;
    delete g_manager;
    g_manager = new SStyle_Manager;
    hs_test::show_app_window(*g_manager);
}

void close_window() {
    hs_test::delete_app_widgets();
    XDestroyWindow(g_display, g_window);
    XSync(g_display, False);
}

// The band's pixels, row by row, across the whole window's width.
std::vector<unsigned long> band_pixels() {
    std::vector<unsigned long> pixels;
    XSync(g_display, False);
    XImage* image =
        XGetImage(g_display, g_window, 0, kBandTop, kWidth, kBandHeight, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < kBandHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// How many of the band's pixels right of the margin are not the window's background.
int inked_right_of_margin(const std::vector<unsigned long>& pixels) {
    const unsigned long white = WhitePixel(g_display, DefaultScreen(g_display));
    int inked = 0;
    for (int y = 0; y < kBandHeight; ++y)
        for (int x = kMargin; x < kWidth; ++x)
            inked += pixels[static_cast<size_t>(y * kWidth + x)] != white;
    return inked;
}

class BandFit : public ::testing::TestWithParam<Look> {
  protected:
    void SetUp() override {
        const std::string unavailable = hs_test::dead_mount_unavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }
};

TEST_P(BandFit, LongPathsStayInsideAndLeaveNothingBehind) {
    hs_test::TempDir dir;
    // A backup tree's depth: far wider than the band.
    std::string deep = dir.path();
    for (const char* part :
         {"backups", "host-with-a-long-name.example.org", "daily", "2027-01-02T06-00-00", "home",
          "someone", "projects", "and-deeper-still", "and-deeper-still-again", "mirror"}) {
        deep += "/";
        deep += part;
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep;
    }
    DeadMount dead(deep);
    ASSERT_TRUE(dead.mounted()) << "the FUSE daemon did not mount";
    // Wider than the band alone (at most 7 pixels a byte).
    ASSERT_GT(dead.point().size(), 920u / 6);
    const pid_t reader = dead.start_reader();
    ASSERT_GT(reader, 0);

    open_window(GetParam());
    const int row = hs_test::refresh_until_listed(reader, 10);
    ASSERT_GE(row, 0) << "the reader was never listed in state D";
    g_table->selected = row;
    draw_all();
    const std::string file_line = g_detail_labels[1]->text;
    EXPECT_EQ(file_line.rfind("file " + dir.path().substr(0, 4), 0), 0u) << file_line;
    EXPECT_NE(file_line.find("..."), std::string::npos) << file_line;
    // The end of the path names the file; the mount's type closes the line.
    EXPECT_NE(file_line.find("mnt/data on mount "), std::string::npos) << file_line;
    EXPECT_NE(file_line.find(dead.fstype()), std::string::npos) << file_line;
    EXPECT_EQ(inked_right_of_margin(band_pixels()), 0);

    // What the long lines drew is gone once the band says something else.
    do_mock();
    draw_all();
    const std::vector<unsigned long> after = band_pixels();
    EXPECT_TRUE(dead.end()) << "the reader or the daemon did not end";
    close_window();

    open_window(GetParam());
    do_mock();
    draw_all();
    const std::vector<unsigned long> fresh = band_pixels();
    close_window();
    ASSERT_EQ(after.size(), fresh.size());
    int differ = 0, first = -1;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != fresh[i] && differ++ == 0) first = static_cast<int>(i);
    EXPECT_EQ(differ, 0) << "the first at (" << first % kWidth << ", " << kBandTop + first / kWidth
                         << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Looks, BandFit,
    ::testing::Values(Look{"flat_immediate", nullptr, xf::kRenderImmediate},
                      Look{"flat_dirty", nullptr, xf::kRenderDirty},
                      Look{"flat_retained", nullptr, xf::kRenderRetained},
                      Look{"dark_immediate", "github-dark", xf::kRenderImmediate},
                      Look{"dark_dirty", "github-dark", xf::kRenderDirty},
                      Look{"light_retained", "solarized-light", xf::kRenderRetained}),
    [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

} // namespace
