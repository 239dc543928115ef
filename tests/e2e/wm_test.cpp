// Under a reparenting window manager (openbox): start-up survives the first draws while the
// window is not yet viewable, the window can be photographed, and closing it through the
// window manager, or its destruction by another client, ends hangscope with status 0 (and
// the log's "shutdown" row).
#include <gtest/gtest.h>

#include "e2e/app_test.h"
#include "e2e/harness.h"

using namespace e2e;

TEST(WindowManager, CloseThroughTheWindowManagerEndsWithStatusZero) {
    XServer x(true);
    ASSERT_TRUE(x.ok());
    // The window manager's close (the delete protocol), or another client destroying the
    // window (XDestroyWindow: its connection stays, unlike XKillClient's).
    struct Way {
        const char* name;
        bool destroy;
    };
    for (const Way& way : {Way{"wmctrl -c", false}, Way{"XDestroyWindow", true}})
        for (const bool logging : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (logging ? ", logging" : ", not logging"));
            TempDir dir;
            const std::string csv = dir.file("hangscope.csv");
            std::vector<std::string> args;
            if (logging) args = {"--logging", csv, "--interval", "60"};
            App app;
            ASSERT_TRUE(start_settled(x, args, dir, &app));
            EXPECT_TRUE(app.proc->running()) << app.proc->err();

            if (way.destroy) {
                XDestroyWindow(x.display(), app.window);
                XSync(x.display(), False);
            } else {
                EXPECT_EQ(run_cmd({"wmctrl", "-c", kTitle}, x.env()).status, 0);
            }
            ASSERT_TRUE(app.proc->wait_exit(20));
            EXPECT_EQ(app.proc->exit_status(), 0) << app.proc->err();
            EXPECT_EQ(app.proc->err(), "");
            if (logging) {
                const std::vector<std::string> lines = split_lines(read_file(csv));
                ASSERT_EQ(lines.size(), 3u); // header, the first sample, shutdown
                EXPECT_NE(lines[1].find(",hangscope,sample,"), std::string::npos) << lines[1];
                EXPECT_NE(lines[2].find(",hangscope,shutdown,,"), std::string::npos) << lines[2];
            }
        }
}

TEST(WindowManager, ScreenshotOfAFramedWindow) {
    XServer x(true);
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    for (const char* theme : {"", "nord"}) {
        SCOPED_TRACE(theme);
        std::vector<std::string> args = {"--screenshot", shot, "--quiet"};
        // With a theme the cards read back the window below them.
        if (*theme) args.insert(args.end(), {"--theme", theme});
        App app = start_app(x, args, dir);
        ASSERT_TRUE(app.proc->wait_exit(30));
        EXPECT_EQ(app.proc->exit_status(), 0) << app.proc->err();
        EXPECT_EQ(app.proc->err(), "");
        Image image;
        std::string err;
        ASSERT_TRUE(read_png(shot, image, err)) << err;
        EXPECT_EQ(image.width, 960);
        EXPECT_EQ(image.height, 680);
        EXPECT_TRUE(has_text(x.display(), image, {20, 12, 600, 26}, "hangscope -- detect"));
    }
}

TEST(WindowManager, OnlyTheDeleteProtocolEndsTheProgram) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {}, dir, &app));
    Display* d = x.display();
    struct Row {
        const char* first_word;
        bool ends;
    };
    for (const Row& row : {Row{"WM_TAKE_FOCUS", false}, Row{"WM_DELETE_WINDOW", true}}) {
        SCOPED_TRACE(row.first_word);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = app.window;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, row.first_word, False));
        const long before = app.proc->sleeps();
        XSendEvent(d, app.window, False, NoEventMask, &e);
        XSync(d, False);
        if (row.ends) {
            ASSERT_TRUE(app.proc->wait_exit(20));
            EXPECT_EQ(app.proc->exit_status(), 0);
        } else {
            ASSERT_TRUE(app.proc->wait_idle(10, before));
            EXPECT_TRUE(app.proc->running());
        }
    }
}
