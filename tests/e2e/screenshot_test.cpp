// --screenshot: the picture of the window as a PNG (decoded with libpng), the message, the
// first report, and what the theme and QUILLKIT_ROUNDED change in the picture.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "e2e/harness.h"

using namespace e2e;

namespace {

// A point of the window that no widget or card shadow reaches.
constexpr int kFreeX = 480, kFreeY = 660;
// Inside the Refresh button, left of its caption: near its top and near its bottom.
constexpr int kButtonX = 30, kButtonTop = 525, kButtonBottom = 548;
constexpr uint32_t kNordBackground = 0x2e3440, kNordSurface = 0x3b4252;

} // namespace

TEST(Screenshot, WritesThePictureOfTheWindowAndEnds) {
    XServer x;
    ASSERT_TRUE(x.ok());
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Env env;
        int width, height;
        bool closed_stdout; // hangscope's standard output is a pipe nobody reads
        std::function<void(const Image&)> check;
    };
    const std::vector<Row> rows = {
        {"default",
         {},
         {},
         960,
         680,
         false,
         [](const Image& im) { EXPECT_EQ(im.at(kFreeX, kFreeY), 0xFFFFFFu); }},
        {"geometry", {"--geometry", "640x480"}, {}, 640, 480, false, nullptr},
        // The display (1280x1024) less two pixels each way; --geometry does not count.
        {"fullscreen", {"--fullscreen", "--geometry", "640x480"}, {}, 1278, 1022, false, nullptr},
        {"quiet", {"--quiet"}, {}, 960, 680, false, nullptr},
        {"nord, polished",
         {"--theme", "nord"},
         {},
         960,
         680,
         false,
         [](const Image& im) {
             EXPECT_EQ(im.at(kFreeX, kFreeY), kNordBackground);
             // A card: lighter at the top than at the bottom.
             EXPECT_NE(im.at(kButtonX, kButtonTop), im.at(kButtonX, kButtonBottom));
         }},
        {"nord, QUILLKIT_ROUNDED=off",
         {"--theme=nord"},
         {{"QUILLKIT_ROUNDED", "off"}},
         960,
         680,
         false,
         [](const Image& im) {
             EXPECT_EQ(im.at(kFreeX, kFreeY), kNordBackground);
             EXPECT_EQ(im.at(kButtonX, kButtonTop), kNordSurface);
             EXPECT_EQ(im.at(kButtonX, kButtonBottom), kNordSurface);
         }},
        {"standard output closed", {}, {}, 960, 680, true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string shot = dir.file("pictures/shot.png");
        std::vector<std::string> argv = {hangscope_path(), "--screenshot", shot};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        Env env = x.env();
        env["QUILLKIT_THEME"] = kUnset;
        env["QUILLKIT_ROUNDED"] = kUnset;
        for (const auto& [k, v] : row.env)
            env[k] = v;

        int fds[2] = {-1, -1};
        if (row.closed_stdout) {
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            close(fds[0]);
        }
        Proc p(argv, env, dir.path(), fds[1]);
        if (fds[1] >= 0) close(fds[1]);
        ASSERT_TRUE(p.wait_exit(30));
        EXPECT_EQ(p.exit_status(), 0) << "signal " << p.term_signal() << "\n" << p.err();

        const bool quiet = std::find(row.args.begin(), row.args.end(), "--quiet") != row.args.end();
        EXPECT_EQ(p.err(), quiet ? "" : "screenshot written to " + shot + "\n");
        if (!row.closed_stdout) {
            const std::string out = p.out();
            EXPECT_TRUE(std::regex_search(
                out, std::regex("^hangscope: [0-9]+ process\\(es\\) in D-state now\n")))
                << out;
            EXPECT_EQ(report_count(out), 1);
        }

        Image image;
        std::string err;
        ASSERT_TRUE(read_png(shot, image, err)) << err;
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        // The window was drawn: the title label's text is in the picture.
        EXPECT_TRUE(has_text(x.display(), image, {20, 12, 600, 26}, "hangscope -- detect"));
        if (row.check) row.check(image);
    }
}

// A window larger than the screen cannot be read back. The refusal comes before any
// read-back, so no X error reaches the GUI thread's event loop: always status 1 and one
// "error: " line, never Xlib's fatal IO error. Many runs at once, since the fault came about
// one run in three.
TEST(Screenshot, AWindowLargerThanTheScreenIsRefused) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    Env env = x.env();
    env["QUILLKIT_THEME"] = kUnset;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Proc>> runs;
        for (int i = 0; i < 8; ++i)
            runs.push_back(std::make_unique<Proc>(
                std::vector<std::string>{hangscope_path(), "--geometry", "2000x1500",
                                         "--screenshot", dir.file("big.png")},
                env, dir.path()));
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", run " << i);
            Proc& p = *runs[i];
            ASSERT_TRUE(p.wait_exit(30));
            EXPECT_EQ(p.exit_status(), 1);
            EXPECT_EQ(p.err(), "error: window 2000x1500 at +21+21 is not wholly on the 1280x1024 "
                               "screen\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.png")));
}
