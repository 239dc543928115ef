// The presentation on a real X server: rows put into the list, the report written, and the
// retained snapshot kept by draw_all and used by serve_expose.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "monitor/presentation.h"
#include "support/app_window.h"
#include "support/text_files.h"
#include "support/wait_until.h"
#include "toolkit/xf_state.h"

namespace {

SStyle_Manager g_manager;

class Presentation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(hs_test::open_app_window(g_manager)); }
    static void TearDownTestSuite() { hs_test::free_app_fonts(); }
    void SetUp() override {
        xf::RetainedScene& scene = xf::retained_scene();
        if (scene.pixmap) XFreePixmap(g_display, scene.pixmap);
        scene = xf::RetainedScene{};
        g_window_width = g_window_height = 0; // unknown: asked of the server
        XResizeWindow(g_display, g_window, 960, 680);
        XSync(g_display, False);
    }
};

// What `body` writes on standard output.
template <typename F> std::string stdout_of(F body) {
    std::fflush(stdout);
    FILE* capture = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    const std::string text = hs_test::read_stream(capture);
    std::fclose(capture);
    return text;
}

XExposeEvent expose_all() {
    XExposeEvent e{};
    e.type = Expose;
    e.window = g_window;
    e.width = 960;
    e.height = 680;
    return e;
}

} // namespace

TEST_F(Presentation, RowsReplaceTheListAndTheSelectionStartsOver) {
    struct Row {
        const char* name;
        std::vector<dst_t> records;
        std::vector<std::vector<std::string>> cells;
    };
    const std::vector<Row> rows = {
        {"two records",
         {{7, "kworker/0:1", "io_schedule", 0.04}, {123456, "nfsd", "?", 99999.96}},
         {{"7", "kworker/0:1", "io_schedule", "0.0s"}, {"123456", "nfsd", "?", "100000.0s"}}},
        {"none", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_table->rows.assign(30, {"x", "y", "z", "w"});
        g_table->selected = 3;
        g_table->top_row = 2;
        const std::string out = stdout_of([&] {
            show_rows(row.records.data(), static_cast<int>(row.records.size()), "the status",
                      "the summary");
        });
        EXPECT_EQ(g_table->rows, row.cells);
        EXPECT_EQ(g_table->selected, 0);
        EXPECT_EQ(g_table->top_row, 0);
        EXPECT_EQ(g_status_label->text, "the status");
        EXPECT_EQ(g_summary_label->text, "the summary");
        EXPECT_EQ(out.rfind("the status\n     PID COMMAND", 0), 0u) << out;
    }
}

// Names and wait channels from /proc are untrusted: in the list, the labels and the report
// their control bytes show as "?"; the report says how many processes it left out.
TEST_F(Presentation, HostileNamesAndLeftOutProcesses) {
    const dst_t records[1] = {{42, "\x1b[2J\x1b[31mred", "a\nb\x7f", 1.0}};
    const std::string out = stdout_of([&] {
        show_rows(records, 1, "hangscope: 5 process(es) in D-state now",
                  "5 process(es) in D-state; longest-stuck: pid 42 (\x1b[2J\x1b[31mred) 1.0s on "
                  "a\nb\x7f",
                  5);
    });
    const std::vector<std::vector<std::string>> cells = {{"42", "?[2J?[31mred", "a?b?", "1.0s"}};
    EXPECT_EQ(g_table->rows, cells);
    EXPECT_EQ(g_summary_label->text,
              "5 process(es) in D-state; longest-stuck: pid 42 (?[2J?[31mred) 1.0s on a?b?");
    EXPECT_EQ(out, "hangscope: 5 process(es) in D-state now\n"
                   "     PID COMMAND          WCHAN          PROC-AGE\n"
                   "      42 ?[2J?[31mred     a?b?               1.0s\n"
                   "  (4 more not listed)\n");
}

TEST_F(Presentation, ExampleData) {
    const std::string out = stdout_of(do_mock);
    const std::vector<std::vector<std::string>> cells = {{"4321", "dd", "wait_on_page", "183.4s"},
                                                         {"9876", "rsync", "do_sys_poll", "42.0s"}};
    EXPECT_EQ(g_table->rows, cells);
    EXPECT_EQ(g_status_label->text, "hangscope: mock log -- 2 sample processes");
    EXPECT_EQ(g_summary_label->text,
              "2 mock D-state processes (dd stuck 183.4s, rsync stuck 42.0s)");
    EXPECT_EQ(g_status_label->sel_start, -1);
    EXPECT_EQ(g_summary_label->sel_end, -1);
    EXPECT_NE(out.find("    9876 rsync            do_sys_poll       42.0s\n"), std::string::npos);
}

TEST_F(Presentation, SnapshotOnlyAfterTheFirstExposeAndNeverInImmediateMode) {
    struct Row {
        const char* name;
        int mode;
        bool snapshot;
    };
    for (const Row& row :
         {Row{"immediate", xf::kRenderImmediate, false}, Row{"dirty", xf::kRenderDirty, true},
          Row{"retained", xf::kRenderRetained, true}}) {
        SCOPED_TRACE(row.name);
        SetUp();
        xf::render_mode_state() = row.mode;
        draw_all();
        EXPECT_EQ(xf::retained_scene().pixmap, 0u) << "before the first Expose";
        serve_expose(expose_all());
        const xf::RetainedScene& scene = xf::retained_scene();
        EXPECT_EQ(scene.exposed, true);
        EXPECT_EQ(scene.pixmap != 0, row.snapshot);
        EXPECT_EQ(scene.valid, row.snapshot);
        if (row.snapshot) {
            EXPECT_EQ(scene.window, g_window);
            EXPECT_EQ(scene.width, 960);
            EXPECT_EQ(scene.height, 680);
        }
    }
    xf::render_mode_state() = xf::kRenderRetained;
}

TEST_F(Presentation, ResizedWindowGetsASnapshotOfItsNewSize) {
    xf::render_mode_state() = xf::kRenderRetained;
    serve_expose(expose_all());
    const Pixmap first = xf::retained_scene().pixmap;
    ASSERT_NE(first, 0u);
    XResizeWindow(g_display, g_window, 700, 500);
    XSync(g_display, False);
    // The Expose finds the sizes differ: no copy of the old snapshot, a redraw instead.
    serve_expose(expose_all());
    const xf::RetainedScene& scene = xf::retained_scene();
    EXPECT_TRUE(scene.valid);
    EXPECT_EQ(scene.width, 700);
    EXPECT_EQ(scene.height, 500);
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    ASSERT_TRUE(XGetGeometry(g_display, scene.pixmap, &root, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(w, 700u);
    EXPECT_EQ(h, 500u);
}

TEST_F(Presentation, DirtyExposeCopiesBackTheExposedPartOfTheWindow) {
    struct Row {
        const char* name;
        XExposeEvent exposed;
        int mark_x, mark_y; // a mark painted over the window after the snapshot
        bool restored;
    };
    auto expose = [](int x, int y, int w, int h) {
        XExposeEvent e = expose_all();
        e.x = x;
        e.y = y;
        e.width = w;
        e.height = h;
        return e;
    };
    const std::vector<Row> rows = {
        {"inside", expose(100, 100, 20, 20), 110, 110, true},
        {"outside", expose(100, 100, 20, 20), 130, 130, false},
        {"reaching past the far edges", expose(900, 600, INT_MAX, INT_MAX), 950, 670, true},
        {"from left of and above the window", expose(-50, -50, 60, 60), 5, 5, true},
    };
    constexpr unsigned long kMark = 0xFF0000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        xf::render_mode_state() = xf::kRenderDirty;
        serve_expose(expose_all());
        ASSERT_TRUE(xf::retained_scene().valid);
        GC gc = XCreateGC(g_display, g_window, 0, nullptr);
        XSetForeground(g_display, gc, kMark);
        XFillRectangle(g_display, g_window, gc, row.mark_x - 2, row.mark_y - 2, 4, 4);
        XFreeGC(g_display, gc);
        serve_expose(row.exposed);
        XSync(g_display, False);
        XImage* im =
            XGetImage(g_display, g_window, row.mark_x, row.mark_y, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(im, nullptr);
        EXPECT_EQ(XGetPixel(im, 0, 0) != kMark, row.restored);
        XDestroyImage(im);
    }
    xf::render_mode_state() = xf::kRenderRetained;
}

// Once the window's ConfigureNotify events have told its size, that size is the snapshot's
// (the server is not asked); a copy that missed a part, reported by a GraphicsExpose on the
// snapshot, makes the next Expose redraw.
TEST_F(Presentation, SizeFromConfigureNotifyAndMissedCopiesFromGraphicsExpose) {
    xf::render_mode_state() = xf::kRenderRetained;
    XConfigureEvent configure{};
    configure.type = ConfigureNotify;
    configure.window = g_window + 1; // another window's size changes nothing
    configure.width = 300;
    configure.height = 200;
    serve_configure(configure);
    EXPECT_EQ(g_window_width, 0);
    // The event, not the server, tells the size: 640 x 480 although the window is 960 x 680.
    configure.window = g_window;
    configure.width = 640;
    configure.height = 480;
    serve_configure(configure);
    serve_expose(expose_all());
    xf::RetainedScene& scene = xf::retained_scene();
    ASSERT_TRUE(scene.valid);
    EXPECT_EQ(scene.width, 640);
    EXPECT_EQ(scene.height, 480);

    XGraphicsExposeEvent missed{};
    missed.type = GraphicsExpose;
    missed.drawable = g_window; // not the snapshot
    serve_graphics_expose(missed);
    EXPECT_TRUE(scene.valid);
    missed.drawable = scene.pixmap;
    serve_graphics_expose(missed);
    EXPECT_FALSE(scene.valid);
    const long redraws = g_redraws;
    serve_expose(expose_all());
    EXPECT_EQ(g_redraws, redraws + 1) << "redrawn, not copied from the snapshot";
    EXPECT_TRUE(scene.valid);
    g_window_width = g_window_height = 0;
}
