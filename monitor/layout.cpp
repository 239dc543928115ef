/*
 * Sets widget boxes from fixed 960x680 coordinates plus the change in window size, then corrects
 * the list's scroll position for its new height. It draws nothing: create_widgets and
 * serve_configure call it, and the redraw comes later.
 */
#include "monitor/layout.h"

#include <algorithm>

#include "monitor/band.h"
#include "monitor/columns.h"
#include "monitor/presentation.h"
#include "monitor/rows.h"

namespace {

// The default window, for which the places below were drawn up.
constexpr int kWidth = 960, kHeight = 680, kMargin = 20;

template <typename Widget> void place(Widget* w, int x, int y, int width, int height) {
    if (!w) return;
    w->x = x;
    w->y = y;
    w->x2 = x + width;
    w->y2 = y + height;
}

} // namespace

void layout_widgets(int width, int height) {
    width = std::max(width, kMinWindowWidth);
    height = std::max(height, kMinWindowHeight);
    const int inner = width - 2 * kMargin;
    // Negative in a shorter window: at height 480 it is -200, so the list is 230 high.
    const int below = height - kHeight; // how far the bottom edge moved
    place(g_title_label, kMargin, 12, inner, 26);
    place(g_status_label, kMargin, 40, inner, 26);
    place(g_table, kMargin, 70, inner, 430 + below);
    place(g_refresh_button, kMargin, 520 + below, 160, 34);
    place(g_mock_button, 200, 520 + below, 180, 34);
    place(g_summary_label, kMargin, 576 + below, inner, 28);
    band_place(kMargin, 608 + below, inner);
    if (g_table) {
        // The width the columns don't get stays constant, so at width 960 they get exactly
        // kColumnsRoom.
        const std::vector<int> widths =
            column_widths(rows_columns(), inner - (kWidth - 2 * kMargin - kColumnsRoom));
        for (size_t i = 0; i < widths.size() && i < g_table->columns.size(); ++i)
            g_table->columns[i].width = widths[i];
        // The selected row stays in view when the list gets shorter.
        const int shown = g_table->visible_rows();
        if (g_table->selected >= g_table->top_row + shown)
            g_table->top_row = std::max(0, g_table->selected - shown + 1);
        const int rows = static_cast<int>(g_table->rows.size());
        // After growing, no room is left blank below the last row: 20 rows, 15 shown, top_row 10
        // becomes 5.
        g_table->top_row = std::max(0, std::min(g_table->top_row, rows - shown));
    }
}
