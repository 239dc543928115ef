#pragma once
// hangscope's window in the test's own process: the presentation's globals set as main sets
// them, on a white 960x680 window of the test's X server, with the widgets created.
#include <X11/Xlib.h>

#include <sys/types.h>

#include <functional>
#include <string>

#include "monitor/presentation.h"
#include "support/wait_until.h"
#include "toolkit/xf_state.h"

namespace hs_test {

// A fresh white 960x680 window on g_display, mapped, with the widgets created on it;
// `styles` must outlive the widgets.
inline void show_app_window(SStyle_Manager& styles) {
    const int screen = DefaultScreen(g_display);
    g_window = XCreateSimpleWindow(g_display, RootWindow(g_display, screen), 0, 0, 960, 680, 1,
                                   BlackPixel(g_display, screen), WhitePixel(g_display, screen));
    XMapWindow(g_display, g_window);
    wait_until(
        [] {
            XWindowAttributes wa;
            XSync(g_display, False);
            return XGetWindowAttributes(g_display, g_window, &wa) && wa.map_state == IsViewable;
        },
        2);
    g_gc = DefaultGC(g_display, screen);
    create_widgets(styles);
}

// False when the display cannot be opened; `styles` must outlive the widgets.
inline bool open_app_window(SStyle_Manager& styles) {
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return false;
    show_app_window(styles);
    return true;
}

// Refreshes until a row lists `pid` (at most `seconds`); its index, or -1.
inline int refresh_until_listed(pid_t pid, double seconds) {
    int row = -1;
    wait_until(
        [&] {
            do_refresh();
            for (size_t i = 0; i < g_table->rows.size(); ++i)
                if (g_table->rows[i][0] == std::to_string(pid)) row = static_cast<int>(i);
            return row >= 0;
        },
        seconds);
    return row;
}

// The widgets create_widgets made, deleted (main keeps them for the process's life; a test
// that builds the window again lets them go).
inline void delete_app_widgets() {
    for (GtkLabel*& label :
         {std::ref(g_title_label), std::ref(g_status_label), std::ref(g_summary_label)}) {
        delete label;
        label = nullptr;
    }
    for (GtkLabel*& line : g_detail_labels) {
        delete line;
        line = nullptr;
    }
    for (GtkButton*& button : {std::ref(g_refresh_button), std::ref(g_mock_button)}) {
        delete button;
        button = nullptr;
    }
    delete g_table;
    g_table = nullptr;
}

// The toolkit keeps its fonts for the process's lifetime; a test program lets them go.
inline void free_app_fonts() {
    for (auto& entry : xf::font_cache())
        XFreeFont(g_display, entry.second);
    xf::font_cache().clear();
}

} // namespace hs_test
