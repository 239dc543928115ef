// gtest before Xlib: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include "toolkit/x_error.h"
#include <X11/Xutil.h>

#include <functional>

#include "support/in_child.h"

namespace {

struct XSetup {
    Display* display;
    Window mapped;   // 40x30, viewable
    Window unmapped; // 40x30
};

Window make(Display* d, int x, bool map) {
    const int s = DefaultScreen(d);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, s), x, 0, 40, 30, 0, 0, 0);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(d, w, CWOverrideRedirect, &a);
    if (map) XMapWindow(d, w);
    XSync(d, False);
    return w;
}

// Destroys `w` from a connection of its own, as another client would.
void destroy_elsewhere(Window w) {
    Display* other = XOpenDisplay(nullptr);
    XDestroyWindow(other, w);
    XCloseDisplay(other);
}

// Each case runs in a child: Xlib's default handler, which an unexpected error must reach,
// prints it and exits with status 1. Standard error goes with standard output.
TEST(XErrors, OnlyTheExpectedOnesAreQuiet) {
    struct Row {
        const char* name;
        std::function<void(const XSetup&)> provoke;
        bool expected;
        const char* printed; // by Xlib's default handler for an unexpected error
    };
    const std::vector<Row> table = {
        {"XGetImage of an unmapped window",
         [](const XSetup& x) {
             XImage* im = XGetImage(x.display, x.unmapped, 0, 0, 40, 30, AllPlanes, ZPixmap);
             if (im) XDestroyImage(im);
         },
         true, ""},
        {"XGetImage of a window partly off the screen",
         [](const XSetup& x) {
             const Window off = make(x.display, -20, true);
             XImage* im = XGetImage(x.display, off, 0, 0, 40, 30, AllPlanes, ZPixmap);
             if (im) XDestroyImage(im);
         },
         true, ""},
        {"XGetGeometry of a window already gone",
         [](const XSetup& x) {
             destroy_elsewhere(x.unmapped);
             Window root;
             int gx, gy;
             unsigned gw, gh, gb, gd;
             XGetGeometry(x.display, x.unmapped, &root, &gx, &gy, &gw, &gh, &gb, &gd);
         },
         true, ""},
        {"drawing on the program's window after another client destroyed it",
         [](const XSetup& x) {
             xf::expect_window_loss(x.mapped);
             destroy_elsewhere(x.mapped);
             XFillRectangle(x.display, x.mapped, DefaultGC(x.display, 0), 0, 0, 5, 5);
             XClearArea(x.display, x.mapped, 0, 0, 5, 5, False);
         },
         true, ""},
        {"drawing on another window that is gone",
         [](const XSetup& x) {
             xf::expect_window_loss(x.mapped);
             destroy_elsewhere(x.unmapped);
             XFillRectangle(x.display, x.unmapped, DefaultGC(x.display, 0), 0, 0, 5, 5);
         },
         false, "BadDrawable"},
        {"mapping a window that never existed",
         [](const XSetup& x) { XMapWindow(x.display, 0x3FFFFFF0); }, false, "BadWindow"},
        {"BadMatch of a copy between depths",
         [](const XSetup& x) {
             const Pixmap one = XCreatePixmap(x.display, x.mapped, 8, 8, 1);
             XCopyArea(x.display, one, x.mapped, DefaultGC(x.display, 0), 0, 0, 8, 8, 0, 0);
         },
         false, "BadMatch"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const ChildRun run = run_in_child([&] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            Display* d = XOpenDisplay(nullptr);
            if (!d) _exit(90);
            const XSetup x{d, make(d, 0, true), make(d, 0, false)};
            xf::trap_x_errors();
            const unsigned long before = xf::x_error_count();
            row.provoke(x);
            XSync(d, False);
            std::printf("counted %lu\n", xf::x_error_count() - before);
            std::fflush(stdout);
            XCloseDisplay(d);
            _exit(0);
        });
        if (row.expected) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.out.substr(0, 8), "counted ") << run.out;
            EXPECT_NE(run.out, "counted 0\n") << "the error was not counted";
        } else {
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_NE(run.out.find("X Error of failed request"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find(row.printed), std::string::npos) << run.out;
        }
    }
}

} // namespace
