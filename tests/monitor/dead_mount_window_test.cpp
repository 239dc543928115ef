// hangscope's window on a real hung file system: a reader of the tests' own dead FUSE mount,
// selected, and what the details band says about it, read back from its widgets and from the
// pixels drawn. The test runs in a mount namespace of its own.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <regex>

#include "support/dead_mount.h"
#include "monitor/presentation.h"
#include "support/app_window.h"
#include "toolkit/xf_state.h"

using hs_test::DeadMount;
using hs_test::kSource;

namespace {

constexpr int kBandY = 608, kBandHeight = 72;

SStyle_Manager g_manager;

// Pixels of the band that are not the window's white.
int inked_band_pixels() {
    XImage* image =
        XGetImage(g_display, g_window, 20, kBandY, 920, kBandHeight, AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long white = WhitePixel(g_display, DefaultScreen(g_display));
    int inked = 0;
    for (int y = 0; y < kBandHeight; ++y)
        for (int x = 0; x < 920; ++x)
            inked += XGetPixel(image, x, y) != white;
    XDestroyImage(image);
    return inked;
}

class DeadMountWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string unavailable = hs_test::dead_mount_unavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
        ASSERT_TRUE(hs_test::open_app_window(g_manager));
    }
    void TearDown() override {
        if (g_display) hs_test::free_app_fonts();
    }
};

TEST_F(DeadMountWindow, TheBandNamesTheSelectedReadersCallFileAndMount) {
    hs_test::TempDir dir;
    DeadMount dead(dir.path());
    ASSERT_TRUE(dead.mounted()) << "the FUSE daemon did not mount";
    const pid_t reader = dead.start_reader();
    ASSERT_GT(reader, 0);
    // The window's own scan is the oracle's partner: it must list the reader.
    const int row = hs_test::refresh_until_listed(reader, 10);
    ASSERT_GE(row, 0) << "the reader was never listed in state D";
    g_table->selected = row;
    draw_all();

    const std::string line0 = g_detail_labels[0]->text;
    const std::string line1 = g_detail_labels[1]->text;
    const std::string line2 = g_detail_labels[2]->text;
    EXPECT_TRUE(std::regex_match(line0, std::regex("pid " + std::to_string(reader) +
                                                   " \\(hs-why-reader\\): 1 of 1 thread stuck, "
                                                   "blocked [0-9]+\\.[0-9]s, in read")))
        << line0;
    const std::string mount = "mount " + dead.point() + " (" + dead.fstype() + " " + kSource + ")";
    EXPECT_EQ(line1, "file " + dead.point() + "/data on " + mount);
    // Another stuck mount elsewhere may have more tasks; ours has one.
    EXPECT_TRUE(std::regex_match(line2, std::regex("mount .+: [0-9]+ tasks? stuck, longest "
                                                   "[0-9]+\\.[0-9]s")))
        << line2;
    if (line2.rfind(mount + ":", 0) == 0) {
        EXPECT_EQ(line2.find(mount + ": 1 task stuck"), 0u) << line2;
    }
    EXPECT_TRUE(std::regex_search(g_detail_labels[3]->text,
                                  std::regex("scanned [0-9]{2}:[0-9]{2}:[0-9]{2}$")))
        << g_detail_labels[3]->text;
    // Drawn, not only set: the band's strip is no longer all white.
    EXPECT_GT(inked_band_pixels(), 0);

    EXPECT_TRUE(dead.end()) << "the reader or the daemon did not end";
    // Recovered: the next scan no longer lists the reader.
    do_refresh();
    for (const auto& r : g_table->rows)
        EXPECT_NE(r[0], std::to_string(reader));
}

} // namespace
