#include "monitor/presentation.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "framework/theme_selection.h"
#include "monitor/band.h"
#include "monitor/layout.h"
#include "monitor/report.h"
#include "monitor/rows.h"
#include "toolkit/backdrop.h"
#include "toolkit/polished.h"
#include "toolkit/xf_state.h"

const QkTheme* g_theme = nullptr;
Display* g_display = nullptr;
Window g_window = 0;
GC g_gc = nullptr;
SStyle_Manager* g_styles = nullptr;
GtkLabel* g_title_label = nullptr;
GtkLabel* g_status_label = nullptr;
GtkLabel* g_summary_label = nullptr;
GtkLabel* g_detail_labels[kDetailLines] = {};
TListView* g_table = nullptr;
GtkButton* g_refresh_button = nullptr;
GtkButton* g_mock_button = nullptr;
unsigned long g_background = 0;
bool g_background_known = false;
int g_window_width = 0;
int g_window_height = 0;
bool g_redraw_wanted = false;
long g_redraws = 0;

namespace {

constexpr const char* kFont = "-misc-fixed-medium-r-normal--13-*";

// The details band: below the summary, to the window's default bottom edge.
constexpr int kBandY = 608;

// The selected process and the list's first row, kept across a rescan.
struct Place {
    int pid;
    std::string comm;
    int selected;
    int top_row;
};

// What the band says beyond the rows.
BandContext g_band;
bool g_rescanning = false;

void set_text(GtkLabel& label, const char* text) {
    label.text = qk_printable(text);
    label.sel_start = -1;
    label.sel_end = -1;
}

GtkLabel* new_label(int x, int y, int w, int h, const char* text) {
    auto* label =
        new GtkLabel(g_display, DefaultScreen(g_display), g_window, g_gc, g_styles, x, y, w, h);
    if (g_theme) label->selection_rgb = g_theme->surface;
    set_text(*label, text);
    return label;
}

GtkButton* new_button(int x, int y, int w, int h, const char* text, void (*on_click)()) {
    auto* button =
        new GtkButton(g_display, DefaultScreen(g_display), g_window, g_gc, g_styles, x, y, w, h);
    button->text = text;
    button->on_click = on_click;
    return button;
}

// The band's lines for the selection and the rows shown now.
void update_details() {
    const std::vector<dst_t>& records = rows_records();
    const int count = static_cast<int>(records.size());
    const int first = g_table->top_row + 1;
    const int last = std::min(g_table->top_row + g_table->visible_rows(), count);
    band_show(details_band(records.data(), count, rows_record(g_table->selected), rows_details(),
                           first, last, g_band));
}

// After new rows: the process of `place` selected again where it is still listed; when it
// is gone, the band says so and no row is selected (another process in its row would pass
// for it); with no process selected, the row at its index (or the last). The first shown row
// kept, and moved only as far as it takes to show the selection when it was shown. A
// selection the wheel has scrolled away stays away: the rows the user turned to stay in view.
void restore(const Place& place) {
    const int count = static_cast<int>(g_table->rows.size());
    const int found = rows_find(place.pid);
    if (place.pid >= 0 && found < 0)
        g_band.gone = "pid " + std::to_string(place.pid) + " (" + place.comm + ")";
    if (count == 0) return;
    int selected = std::min(place.selected, count - 1);
    if (place.pid >= 0) selected = found;
    const int shown = g_table->visible_rows();
    const bool was_shown =
        place.selected >= place.top_row && place.selected < place.top_row + shown;
    int top = std::min(place.top_row, std::max(0, count - shown));
    if (was_shown && selected >= 0 && selected < top) top = selected;
    if (was_shown && selected >= top + shown) top = selected - shown + 1;
    g_table->selected = selected;
    g_table->top_row = std::max(top, 0);
}

void present(const dst_t* records, int count, const char* status_text, const char* summary_text,
             int total, DstDetails details, const Place* keep) {
    set_text(*g_status_label, status_text);
    rows_set(records, count, std::move(details));
    rows_fill(*g_table);
    g_table->selected = 0;
    g_table->top_row = 0;
    g_band.total = total;
    g_band.keep_time = g_rescanning;
    g_band.paused = g_rescanning && rows_details().example;
    if (!keep) g_band.gone.clear();
    if (keep) restore(*keep);
    set_text(*g_summary_label, summary_text);
    print_report(records, count, status_text, total);
    g_redraw_wanted = true;
}

// One scan shown; with `keep`, in the place it describes.
void refresh(const Place* keep) {
    dst_t records[kDstMax];
    char status[128];
    char summary[256];
    int total = 0;
    TaskScan tasks;
    const int count = scan_dstate(records, status, summary, &total, &tasks);
    if (count >= 0) {
        present(records, count, status, summary, total,
                read_details(records, count, std::move(tasks)), keep);
        return;
    }
    // /proc unreadable: the list keeps its rows and no report is written, but a terminal
    // must learn why.
    std::fprintf(stderr, "%s\n", status);
    set_text(*g_status_label, status);
    set_text(*g_summary_label, "");
    g_redraw_wanted = true;
}

void copy_window(const xf::RetainedScene& scene) {
    XCopyArea(g_display, g_window, scene.pixmap, DefaultGC(g_display, DefaultScreen(g_display)), 0,
              0, static_cast<unsigned>(scene.width), static_cast<unsigned>(scene.height), 0, 0);
}

// Takes the reports of the copies off the queue: X answers a copy with GraphicsExpose events
// for the parts it could not read (covered by another window, off screen), else with one
// NoExpose. True when no part of `pixmap` was missed.
bool copy_complete(Pixmap pixmap) {
    bool complete = true;
    XEvent e;
    while (XCheckTypedEvent(g_display, GraphicsExpose, &e))
        if (e.xany.window == pixmap) complete = false;
    while (XCheckTypedEvent(g_display, NoExpose, &e)) {
    }
    return complete;
}

// Copies the window into the snapshot pixmap (re-created when the window's size changed).
// Only in the dirty and retained modes, and only once the window has been exposed. A copy
// that missed a part would bring old pixels back on the next Expose: such a snapshot is not
// valid, and that Expose redraws.
void keep_snapshot() {
    xf::RetainedScene& scene = xf::retained_scene();
    if (xf::render_mode_state() == xf::kRenderImmediate || !scene.exposed) return;
    if (g_window_width > 0 && g_window_height > 0) {
        // The size is known: no round trip. A part the copy misses is reported by a
        // GraphicsExpose, which the event loop meets before any Expose that follows.
        if (scene.window != g_window) {
            scene.valid = false;
            scene.window = g_window;
        }
        if (scene.pixmap == 0 || scene.width != g_window_width || scene.height != g_window_height) {
            if (scene.pixmap) XFreePixmap(g_display, scene.pixmap);
            scene.width = g_window_width;
            scene.height = g_window_height;
            scene.pixmap = XCreatePixmap(
                g_display, g_window, static_cast<unsigned>(scene.width),
                static_cast<unsigned>(scene.height),
                static_cast<unsigned>(DefaultDepth(g_display, DefaultScreen(g_display))));
        }
        copy_window(scene);
        scene.valid = true;
        return;
    }
    // The copy goes right behind the draws; the round trip of the window's attributes then
    // brings its report.
    bool copied = scene.pixmap != 0 && scene.window == g_window;
    if (copied) copy_window(scene);
    XWindowAttributes wa;
    if (!XGetWindowAttributes(g_display, g_window, &wa) || wa.map_state != IsViewable) {
        copy_complete(scene.pixmap);
        scene.valid = false; // what was just drawn is in no snapshot
        return;
    }
    if (scene.window != g_window) {
        scene.valid = false;
        scene.window = g_window;
    }
    if (scene.pixmap == 0 || scene.width != wa.width || scene.height != wa.height) {
        if (scene.pixmap) XFreePixmap(g_display, scene.pixmap);
        scene.width = wa.width;
        scene.height = wa.height;
        scene.pixmap =
            XCreatePixmap(g_display, g_window, static_cast<unsigned>(wa.width),
                          static_cast<unsigned>(wa.height), static_cast<unsigned>(wa.depth));
        scene.valid = false;
        copied = false;
    }
    if (!copied) {
        copy_window(scene);
        XSync(g_display, False);
    }
    scene.valid = copy_complete(scene.pixmap);
}

// Paints the window's background over the rectangle; the cards then know what lies there.
void clear(int x, int y, int w, int h) {
    XClearArea(g_display, g_window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
               False);
    xf::backdrop_fill(g_window, x, y, w, h, g_background);
}

// Cards blend their shadows over what the window shows, so the background under them is
// repainted before each redraw: every redraw then leaves the pixels the first one left.
void clear_around(int x1, int y1, int x2, int y2, int reach) {
    clear(x1 - reach, y1 - reach, x2 - x1 + 2 * reach, y2 - y1 + 2 * reach);
}

// A click on a column's header: the rows sorted by it, the selected process kept selected
// and in view.
void sort_by(int column) {
    const int record = rows_record(g_table->selected);
    const int pid = record >= 0 ? rows_records()[record].pid : -1;
    rows_sort_by(column);
    rows_fill(*g_table);
    const int row = rows_find(pid);
    if (row >= 0) {
        g_table->selected = row;
        const int shown = g_table->visible_rows();
        if (row < g_table->top_row) g_table->top_row = row;
        if (row >= g_table->top_row + shown) g_table->top_row = row - shown + 1;
    }
}

// "default" and "dark", and "default" as the fallback.
void register_styles(SStyle_Manager& styles, const QkTheme* theme) {
    if (theme)
        styles.add_style_ex("default", theme->surface, theme->border, theme->foreground,
                            theme->foreground, 6, 1, kFont);
    else
        styles.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20},
                            6, 1, kFont);
    styles.add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1,
                        kFont);
    const int fallback = styles.index_of("default");
    if (fallback >= 0) styles.default_index = fallback;
}

} // namespace

unsigned long background_pixel() {
    const int screen = DefaultScreen(g_display);
    if (g_theme) {
        XColor c{};
        c.red = static_cast<unsigned short>(g_theme->background.r * 257);
        c.green = static_cast<unsigned short>(g_theme->background.g * 257);
        c.blue = static_cast<unsigned short>(g_theme->background.b * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        // On TrueColor the answer is known: no round trip.
        if (xf::true_color_pixel(g_display, screen, c.red, c.green, c.blue, c.pixel) ||
            XAllocColor(g_display, DefaultColormap(g_display, screen), &c))
            return c.pixel;
    }
    return WhitePixel(g_display, screen);
}

void create_widgets(SStyle_Manager& styles) {
    styles.display = g_display;
    styles.window = g_window;
    styles.screen = DefaultScreen(g_display);
    styles.gc = g_gc;
    g_styles = &styles;
    register_styles(styles, g_theme);

    g_title_label = new_label(20, 12, 920, 26,
                              "hangscope -- detect processes stuck in uninterruptible sleep "
                              "(D-state)");
    g_status_label = new_label(20, 40, 920, 26, "scanning /proc for D-state processes...");

    g_table = new TListView(g_display, DefaultScreen(g_display), g_window, g_gc, g_styles, 20, 70,
                            920, 430);
    if (g_theme) {
        g_table->list_bg_rgb = g_theme->surface;
        // The theme's own selection colour where it can be seen.
        const QkSelection selection = qk_theme_selection(*g_theme);
        g_table->list_sel_rgb = selection.background;
        g_table->list_sel_text_set = true;
        g_table->list_sel_text_rgb = selection.text;
        g_table->list_grid_rgb = g_theme->border;
        g_table->list_disabled_rgb = g_theme->foreground;
    }
    // Empty until a scan fills it: a failed first scan shows no rows.
    g_table->rows.clear();
    g_table->columns.clear();
    const std::vector<int> widths = column_widths(rows_columns(), kColumnsRoom);
    for (size_t i = 0; i < widths.size(); ++i)
        g_table->add_column(column_title(rows_columns()[i]), widths[i]);
    g_table->on_header_click = sort_by;
    // A row the user selects replaces the word on a process that went.
    g_table->on_select = [] { g_band.gone.clear(); };
    // The keyboard's focus starts on the list (it draws no mark of it).
    g_table->focused = true;

    g_refresh_button = new_button(20, 520, 160, 34, "Refresh", do_refresh);
    g_mock_button = new_button(200, 520, 180, 34, "Show example data", do_mock);
    g_summary_label = new_label(20, 576, 920, 28, "");
    // It names processes: an "&" in a name is no mnemonic.
    g_summary_label->mnemonics = false;
    band_create(20, kBandY, 920);
    if (g_window_width > 0 && g_window_height > 0) layout_widgets(g_window_width, g_window_height);
}

void do_refresh() {
    refresh(nullptr);
}

void set_rescanning(bool on) {
    g_rescanning = on;
}

bool example_shown() {
    return rows_details().example;
}

void do_rescan() {
    const int selected = g_table->selected;
    const int record = rows_record(selected);
    const Place place{record >= 0 ? rows_records()[record].pid : -1,
                      record >= 0 ? rows_records()[record].comm : "", selected, g_table->top_row};
    refresh(&place);
}

void show_rows(const dst_t* records, int count, const char* status_text, const char* summary_text,
               int total, const DstDetails* details) {
    DstDetails unknown;
    if (!details) {
        unknown.scanned = std::time(nullptr);
        unknown.waits.resize(static_cast<size_t>(std::max(count, 0)));
    }
    present(records, count, status_text, summary_text, total, details ? *details : unknown,
            nullptr);
}

void do_mock() {
    dst_t records[2] = {
        {4321, "dd", "wait_on_page", 183.4},
        {9876, "rsync", "do_sys_poll", 42.0},
    };
    records[0].blocked = 183.4;
    records[1].blocked = 42.0;
    DstDetails details;
    details.example = true;
    details.mounts = {{"/srv/nfs", "nfs4", "fileserver:/export"},
                      {"/media/usb", "vfat", "/dev/sdb1"}};
    details.waits = {{"write", "/srv/nfs/backup.img", 0}, {"read", "/media/usb/photos.tar", 1}};
    details.busiest = 0;
    details.busiest_tasks = 1;
    details.busiest_longest = 183.4;
    present(records, 2, "hangscope: mock log -- 2 sample processes",
            "2 mock D-state processes (dd stuck 183.4s, rsync stuck 42.0s)", 0, std::move(details),
            nullptr);
}

void draw_all() {
    g_redraw_wanted = false;
    ++g_redraws;
    const int reach = xf::card_reach();
    // The cards are composed over what this redraw paints under them, where that is known.
    xf::backdrop_begin(g_display, reach && g_background_known ? g_window : 0, g_window_width,
                       g_window_height);
    // Only the two labels whose text changes need their strips cleared: labels paint no
    // background, every other widget paints its whole box.
    for (const GtkLabel* label : {g_status_label, g_summary_label})
        if (label) clear(label->x, label->y, label->x2 - label->x, label->y2 - label->y);
    band_clear(clear);
    if (g_table) update_details();
    if (reach) {
        if (g_table) clear_around(g_table->x, g_table->y, g_table->x2, g_table->y2, reach);
        for (const GtkButton* b : {g_refresh_button, g_mock_button})
            if (b) clear_around(b->x, b->y, b->x2, b->y2, reach);
    }
    if (g_title_label) g_title_label->draw();
    if (g_status_label) g_status_label->draw();
    if (g_table) g_table->draw();
    if (g_refresh_button) g_refresh_button->draw();
    if (g_mock_button) g_mock_button->draw();
    if (g_summary_label) g_summary_label->draw();
    for (GtkLabel* line : g_detail_labels)
        if (line) line->draw();
    XFlush(g_display);
    keep_snapshot();
}

bool offer_button_press(int x, int y, int button) {
    for (GtkButton* b : {g_refresh_button, g_mock_button}) {
        if (!b->on_button_press(x, y, button)) continue;
        // The button pressed last has the focus alone: Return and space act on it, and it
        // draws the only focus ring.
        for (GtkButton* other : {g_refresh_button, g_mock_button})
            if (other != b) other->focused = false;
        g_table->focused = false;
        return true;
    }
    return g_table->on_button_press(x, y, button);
}

void serve_expose(const XExposeEvent& event) {
    xf::RetainedScene& scene = xf::retained_scene();
    scene.exposed = true;
    const int mode = xf::render_mode_state();
    if (mode == xf::kRenderImmediate || !scene.valid || scene.pixmap == 0 ||
        scene.window != g_window) {
        draw_all();
        return;
    }
    XWindowAttributes wa;
    wa.width = g_window_width;
    wa.height = g_window_height;
    if (wa.width <= 0 && !XGetWindowAttributes(g_display, g_window, &wa)) {
        draw_all();
        return;
    }
    if (wa.width != scene.width || wa.height != scene.height) {
        scene.valid = false;
        draw_all();
        return;
    }
    GC gc = DefaultGC(g_display, DefaultScreen(g_display));
    if (mode == xf::kRenderDirty && event.width > 0 && event.height > 0) {
        const int x1 = std::max(event.x, 0);
        const int y1 = std::max(event.y, 0);
        // In 64 bits: any client may send an Expose, with any rectangle.
        const int x2 = static_cast<int>(
            std::min<long long>(static_cast<long long>(event.x) + event.width, scene.width));
        const int y2 = static_cast<int>(
            std::min<long long>(static_cast<long long>(event.y) + event.height, scene.height));
        if (x2 > x1 && y2 > y1)
            XCopyArea(g_display, scene.pixmap, g_window, gc, x1, y1, static_cast<unsigned>(x2 - x1),
                      static_cast<unsigned>(y2 - y1), x1, y1);
    } else {
        XCopyArea(g_display, scene.pixmap, g_window, gc, 0, 0, static_cast<unsigned>(scene.width),
                  static_cast<unsigned>(scene.height), 0, 0);
    }
    XFlush(g_display);
}

void serve_configure(const XConfigureEvent& event) {
    if (event.window != g_window) return;
    const bool resized = event.width != g_window_width || event.height != g_window_height;
    g_window_width = event.width;
    g_window_height = event.height;
    if (!resized) return;
    layout_widgets(g_window_width, g_window_height);
    g_redraw_wanted = true;
}

void serve_graphics_expose(const XGraphicsExposeEvent& event) {
    xf::RetainedScene& scene = xf::retained_scene();
    if (scene.pixmap != 0 && event.drawable == scene.pixmap) scene.valid = false;
}
