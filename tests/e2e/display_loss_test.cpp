// The X server goes away under a running hangscope (the server ended, an ssh -X connection
// dropped): one line of the program's own, not Xlib's text, status 1, and the CSV log closed
// with its last row.
#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e;

namespace {

TEST(DisplayLoss, OneLineOfItsOwnAndTheLogClosed) {
    OwnXvfb server("640x480x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    TempDir dir;
    const std::string log = dir.file("hs.csv");
    Env env = {{"DISPLAY", server.display()}};
    for (const char* name : {"QUILLKIT_THEME", "QUILLKIT_RENDER_MODE", "QUILLKIT_ROUNDED"})
        env[name] = kUnset;
    Proc app({hangscope_path(), "--logging", log, "--interval", "60"}, env, dir.path());
    const Window window = find_window(display, kTitle, 20);
    XCloseDisplay(display); // the test's own connection goes before the server does
    ASSERT_NE(window, 0u) << app.err();
    ASSERT_TRUE(app.wait_out("PROC-AGE", 1, 20)) << app.err();
    ASSERT_TRUE(wait_until([&] { return !read_csv_log(log).events.empty(); }, 20));

    server.stop();
    ASSERT_TRUE(app.wait_exit(20)) << "still running without its display";
    EXPECT_EQ(app.exit_status(), 1);
    EXPECT_EQ(app.err(), "hangscope: lost the connection to the display\n");
    const CsvLog rows = read_csv_log(log);
    EXPECT_TRUE(rows.bad_lines.empty());
    ASSERT_FALSE(rows.events.empty());
    EXPECT_EQ(rows.events.back(), "shutdown");
}

} // namespace
