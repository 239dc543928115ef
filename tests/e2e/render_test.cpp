// Render modes, seen from outside: marks painted onto hangscope's window by the test, then an
// Expose event sent to it. A full redraw repaints the widgets but never the free background;
// the snapshot (taken before the marks) brings back what was there before, everywhere it is
// copied.
#include <gtest/gtest.h>

#include "e2e/app_test.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

constexpr uint32_t kMark = 0xFF0000;
constexpr Rect kFreeMark = {944, 630, 12, 30};  // background no widget covers
constexpr Rect kButtonMark = {40, 525, 20, 10}; // inside "Refresh", left of its caption

bool marked(const Image& im, Rect r) {
    return im.at(r.x + r.w / 2, r.y + r.h / 2) == kMark;
}

void paint(Display* d, Window w, Rect r) {
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, kMark);
    XFillRectangle(d, w, gc, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
    XFreeGC(d, gc);
}

void send_expose(Display* d, Window w, Rect r) {
    XEvent e{};
    e.xexpose.type = Expose;
    e.xexpose.window = w;
    e.xexpose.x = r.x;
    e.xexpose.y = r.y;
    e.xexpose.width = r.w;
    e.xexpose.height = r.h;
    XSendEvent(d, w, False, ExposureMask, &e);
}

} // namespace

TEST(RenderMode, ExposeRedrawsOrCopiesTheSnapshot) {
    XServer x;
    ASSERT_TRUE(x.ok());
    const Rect whole = {0, 0, 960, 680};
    const Rect corner = {0, 0, 10, 10};
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Env env;
        Rect exposed;
        bool free_mark_stays;   // not copied over
        bool button_mark_stays; // neither redrawn nor copied over
    };
    const std::vector<Row> rows = {
        {"immediate", {"--render-mode", "immediate"}, {}, whole, true, false},
        {"immediate, a corner", {"--render-mode=immediate"}, {}, corner, true, false},
        {"immediate from the environment",
         {},
         {{"QUILLKIT_RENDER_MODE", "immediate"}},
         corner,
         true,
         false},
        {"dirty", {"--render-mode", "dirty"}, {}, whole, false, false},
        {"dirty, a corner", {"--render-mode", "dirty"}, {}, corner, true, true},
        {"dirty, the free mark", {"--render-mode", "dirty"}, {}, kFreeMark, false, true},
        {"dirty, no area", {"--render-mode", "dirty"}, {}, {5, 5, 0, 0}, false, false},
        {"retained, a corner", {"--render-mode", "retained"}, {}, corner, false, false},
        {"retained by default", {}, {}, corner, false, false},
        {"the command line wins",
         {"--render-mode", "retained"},
         {{"QUILLKIT_RENDER_MODE", "immediate"}},
         corner,
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The window's own first Expose has been served: a snapshot exists where one is kept.
        App app;
        ASSERT_TRUE(start_settled(x, row.args, dir, &app, row.env));
        Display* d = x.display();
        paint(d, app.window, kFreeMark);
        paint(d, app.window, kButtonMark);
        XSync(d, False);
        ASSERT_TRUE(marked(grab(d, app.window), kFreeMark));

        const long before = app.proc->sleeps();
        send_expose(d, app.window, row.exposed);
        XSync(d, False);
        ASSERT_TRUE(app.proc->wait_idle(10, before));
        const Image im = grab(d, app.window);
        EXPECT_EQ(marked(im, kFreeMark), row.free_mark_stays);
        EXPECT_EQ(marked(im, kButtonMark), row.button_mark_stays);
    }
}
