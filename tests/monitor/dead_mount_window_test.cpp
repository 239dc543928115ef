// hangscope's window on a real hung file system: a reader of the tests' own dead FUSE mount,
// selected, and what the details band says about it and its server, read back from its
// widgets and from the pixels drawn. The test runs in a mount namespace of its own.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <memory>
#include <regex>
#include <vector>

#include "support/dead_mount_test.h"
#include "monitor/presentation.h"
#include "support/app_window.h"
#include "why/failing_disk.h"
#include "support/ps.h"
#include "toolkit/xf_state.h"

using hs_test::DeadMount;
using hs_test::kSource;
using hs_test::stat_waiter;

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

// One window for the tests: the style manager keeps the fonts of its display.
class DeadMountWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (hs_test::dead_mount_unavailable().empty()) hs_test::open_app_window(g_manager);
    }
    static void TearDownTestSuite() {
        if (g_display) hs_test::free_app_fonts();
    }
    void SetUp() override {
        const std::string unavailable = hs_test::dead_mount_unavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
        ASSERT_TRUE(g_display) << "the display cannot be opened";
    }
};

// The reader of a dead mount selected, in each state its server can be found in: its call,
// file and mount, the server as hangscope-why names it, and the stat callers waiting in state
// S counted but not listed.
TEST_F(DeadMountWindow, TheBandNamesTheSelectedReadersMountItsServerAndTheWaitersInStateS) {
    struct Row {
        const char* name;
        const char* option; // hs_why_deadfs's
        int signal;         // sent to the daemon once its mount has waiters; 0: none
        const char* state;  // the server's, in words; null: no process holds the connection
    };
    const Row rows[] = {
        {"serving", "", 0, "sleeping"},
        {"stopped", "", SIGSTOP, "stopped"},
        {"killed, no process holds it", "--hand-off", SIGKILL, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        hs_test::TempDir dir;
        DeadMount dead(dir.path(), kSource, hs_test::kSubtype, r.option);
        ASSERT_TRUE(dead.mounted()) << "the FUSE daemon did not mount";
        const pid_t daemon = dead.daemon().pid();
        if (*r.option) {
            ASSERT_GT(dead.holder(), 0);
        }
        const pid_t reader = dead.start_reader();
        ASSERT_GT(reader, 0);
        std::vector<std::unique_ptr<hs_test::Proc>> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.push_back(stat_waiter(dead.point(), dir.path()));
        if (r.signal) dead.daemon().send_signal(r.signal);
        const char state = r.signal == SIGSTOP ? 'T' : r.signal == SIGKILL ? 'Z' : 'S';
        EXPECT_TRUE(hs_test::wait_until(
            [&] { return hs_test::ps_field(daemon, "stat").rfind(state, 0) == 0; }, 10));

        // The window's own scan is the oracle's partner: it must list the reader, and count
        // the stat callers once they have waited a second.
        const std::regex counted("and ([0-9]+) tasks wait on FUSE servers in state S");
        std::smatch n;
        int row = -1;
        std::string line3;
        const bool seen = hs_test::wait_until(
            [&] {
                row = hs_test::refresh_until_listed(reader, 1);
                if (row < 0) return false;
                g_table->selected = row;
                draw_all();
                line3 = g_detail_labels[3]->text;
                return std::regex_match(line3, n, counted) && std::stoi(n[1]) >= 2;
            },
            20);
        const std::string line0 = g_detail_labels[0]->text;
        const std::string line1 = g_detail_labels[1]->text;
        const std::string line2 = g_detail_labels[2]->text;
        EXPECT_TRUE(seen) << line0 << "\n" << line1 << "\n" << line2 << "\n" << line3;
        EXPECT_TRUE(std::regex_match(line0, std::regex("pid " + std::to_string(reader) +
                                                       " \\(hs-why-reader\\): 1 of 1 thread "
                                                       "stuck, blocked [0-9]+\\.[0-9]s, in read")))
            << line0;
        const std::string mount =
            "mount " + dead.point() + " (" + dead.fstype() + " " + kSource + ")";
        EXPECT_EQ(line1, "file " + dead.point() + "/data on " + mount);
        EXPECT_EQ(line2,
                  r.state ? "server " + std::to_string(daemon) + " hs_why_deadfs " + r.state
                          : "no process holds its FUSE connection: only aborting it releases the "
                            "waiters (echo 1 > /sys/fs/fuse/connections/" +
                                std::to_string(dead.connection()) + "/abort)");
        // Counted, not listed: the rows are the processes in state D.
        for (const auto& listed : g_table->rows)
            for (const auto& waiter : waiters)
                EXPECT_NE(listed[0], std::to_string(waiter->pid()));
        // Drawn, not only set: the band's strip is no longer all white.
        EXPECT_GT(inked_band_pixels(), 0);

        // The server first (a stopped one cannot take the abort), then its waiters.
        if (r.signal == SIGSTOP) dead.daemon().send_signal(SIGCONT);
        EXPECT_TRUE(dead.end()) << "the reader or the daemon did not end";
        for (const auto& waiter : waiters)
            EXPECT_TRUE(waiter->wait_exit(10));
        // Recovered: the next scan no longer lists the reader.
        do_refresh();
        for (const auto& listed : g_table->rows)
            EXPECT_NE(listed[0], std::to_string(reader));
    }
}

// A reader of a failing disk (ext4 on a loop device whose image lies on a FUSE mount that
// stopped answering) selected: the band names the image's mount as hung, and its server.
TEST_F(DeadMountWindow, TheBandNamesTheHungMountBehindTheReadersLoopDevice) {
    hs_test::TempDir dir;
    why_test::FailingDisk disk(dir.path(), false);
    ASSERT_EQ(disk.error(), "");
    disk.stop();
    const std::string ext4 = disk.ext4_point();
    const pid_t reader = disk.start({"dd", "if=" + ext4 + "/b", "of=/dev/null", "bs=4k", "count=1",
                                     "iflag=direct", "status=none"})
                             .pid();
    ASSERT_TRUE(hs_test::wait_until(
        [&] { return hs_test::ps_field(reader, "stat").rfind('D', 0) == 0; }, 30))
        << "the reader did not reach state D: " << hs_test::ps_field(reader, "stat");
    std::string line1, line2, line3;
    const std::regex server(std::regex_replace(disk.fuse_point(), std::regex("[.]"), "\\.") +
                            ": server [0-9]+ hs_why_imagefs (sleeping|running)");
    const bool seen = hs_test::wait_until(
        [&] {
            const int row = hs_test::refresh_until_listed(reader, 1);
            if (row < 0) return false;
            g_table->selected = row;
            draw_all();
            line1 = g_detail_labels[1]->text;
            line2 = g_detail_labels[2]->text;
            line3 = g_detail_labels[3]->text;
            return line1.find(" on mount " + ext4 + " ") != std::string::npos &&
                   std::regex_match(line3, server);
        },
        30);
    EXPECT_TRUE(seen) << line1 << "\n" << line2 << "\n" << line3;
    EXPECT_EQ(line1, "file " + ext4 + "/b on mount " + ext4 + " (ext4 " + disk.loop() + ")");
    EXPECT_EQ(line2, disk.loop() + " is a file on " + disk.fuse_point() + ", which is hung (" +
                         disk.image() + ")");
    EXPECT_TRUE(disk.end()) << "a waiter, the loop device or the FUSE server did not end";
}

} // namespace
