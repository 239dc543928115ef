#include "toolkit/list_view.h"

#include <X11/keysym.h>

#include <algorithm>
#include <utility>

#include "toolkit/active_theme.h"
#include "toolkit/backdrop.h"
#include "toolkit/polished.h"
#include "toolkit/xf_state.h"

namespace {

// Icon grid cells.
constexpr int kCellW = 78;
constexpr int kCellH = 66;

// Rows one notch of the wheel moves the list by.
constexpr int kWheelStep = 3;

// Row height, icon size and icon offset of the two list modes.
struct ListMetrics {
    int rh, icon, offset;
};
ListMetrics list_metrics(int mode) {
    return mode == 2 ? ListMetrics{30, 22, 4} : ListMetrics{20, 14, 3};
}

unsigned long pixel_of(SStyle_Manager* styles, Srgb c) {
    return xf::alloc_color_cached(styles->display, styles->screen, c.r, c.g, c.b);
}

} // namespace

TListView::TListView(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles,
                     int x, int y, int width, int height)
    : display(display), screen(screen), window(window), gc(gc), styles(styles), x(x), y(y),
      x2(x + width), y2(y + height),
      list_bg_rgb(xf::theme_rgb(&QkTheme::background, {255, 255, 255})),
      list_grid_rgb(xf::theme_rgb(&QkTheme::border, {215, 215, 215})),
      list_disabled_rgb(xf::theme_rgb(&QkTheme::muted, {140, 140, 140})) {
    add_column("Name", 130);
    add_column("Size", 70);
    add_column("Type", 110);
    rows = {{"alpha.txt", "12 KB", "Text file"}, {"beta.png", "340 KB", "PNG image"},
            {"gamma.cpp", "8 KB", "C++ source"}, {"delta.zip", "1.2 MB", "Archive"},
            {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"}};
}

void TListView::add_column(std::string title, int width) {
    columns.push_back({std::move(title), width});
}

int TListView::whole_rows(int header, int height) const {
    return (y2 - y - header - 4) / height;
}

int TListView::grid_columns() const {
    return std::max(1, (x2 - x) / kCellW);
}

void TListView::draw() {
    if (!visible) return;
    const SStyle style = styles->resolve(style_name);
    const unsigned long bg = pixel_of(styles, list_bg_rgb);
    const unsigned long sel = pixel_of(styles, list_sel_rgb);
    const unsigned long grid = pixel_of(styles, list_grid_rgb);
    const int w = x2 - x, h = y2 - y;
    XSetForeground(display, gc, bg);
    XFillRectangle(display, window, gc, x, y, w, h);
    xf::backdrop_fill(window, x, y, w, h, bg);
    XSetForeground(display, gc, style.border);
    XGCValues values;
    values.line_width = style.border_width;
    XChangeGC(display, gc, GCLineWidth, &values);
    XDrawRectangle(display, window, gc, x, y, w - 1, h - 1);
    // Cards in the list blend over this frame; a wider one is not worked out here.
    if (style.border_width == 1)
        xf::backdrop_outline(window, x, y, w - 1, h - 1, style.border);
    else
        xf::backdrop_forget(window, x - style.border_width, y - style.border_width,
                            w + 2 * style.border_width, h + 2 * style.border_width);

    SStyle text_style = style;
    if (!enabled) xf::set_text_rgb(text_style, styles->display, styles->screen, list_disabled_rgb);
    if (view_mode == 3) {
        draw_report(style, text_style, sel, grid);
    } else if (view_mode == 1 || view_mode == 2) {
        draw_list(style, text_style, sel);
    } else if (view_mode == 0) {
        draw_grid(style, text_style, sel);
    }
    xf::backdrop_forget(window, x, y, w, h);
    XFlush(display);
}

SStyle TListView::row_text_style(const SStyle& text_style, int k) const {
    SStyle s = text_style;
    if (k == selected && list_sel_text_set && enabled)
        xf::set_text_rgb(s, styles->display, styles->screen, list_sel_text_rgb);
    return s;
}

void TListView::draw_report(const SStyle& style, const SStyle& text_style, unsigned long sel_pixel,
                            unsigned long grid_pixel) {
    const XFontStruct* font = text_style.font;
    const int shift = font ? font->ascent - font->descent : 0;
    int left = x + 2;
    for (const TListColumn& c : columns) {
        xf::draw_polished(display, window, gc, style, left, y + 1, left + c.width,
                          y + header_height);
        xf::draw_text(display, window, gc, text_style, left + 5,
                      y + (header_height + shift - 1) / 2 + 1, c.title);
        if (&c - columns.data() == sort_column) draw_sort_mark(text_style, left, c.width);
        left += c.width;
    }
    const int n = whole_rows(header_height, row_height);
    if (n <= 0 || top_row < 0) return;
    for (int i = 0; i < n && top_row + i < row_count(); ++i) {
        const std::vector<std::string>& row = rows[top_row + i];
        const int ry = y + header_height + i * row_height + 2;
        if (top_row + i == selected) {
            XSetForeground(display, gc, sel_pixel);
            XFillRectangle(display, window, gc, x + 2, ry, x2 - x - 4, row_height);
        }
        XSetForeground(display, gc, grid_pixel);
        XDrawLine(display, window, gc, x + 2, ry + row_height, x2 - 2, ry + row_height);
        const SStyle row_style = row_text_style(text_style, top_row + i);
        int cell_left = x + 2;
        for (size_t j = 0; j < columns.size() && j < row.size(); ++j) {
            const int room = columns[j].width - 8;
            if (room > 7) {
                xf::draw_text(display, window, gc, row_style, cell_left + 5,
                              ry + (row_height + shift) / 2,
                              xf::shorten_dots(row_style, row[j], room));
            }
            cell_left += columns[j].width;
        }
    }
}

void TListView::draw_sort_mark(const SStyle& text_style, int left, int width) {
    // A small triangle at the cell's right end: pointing up for ascending, down otherwise.
    constexpr int kRows = 4;
    const int cx = left + width - 10;
    const int top = y + (header_height - kRows) / 2 + 1;
    XSetForeground(display, gc, text_style.fg);
    for (int i = 0; i < kRows; ++i) {
        const int half = sort_descending ? kRows - 1 - i : i;
        XFillRectangle(display, window, gc, cx - half, top + i, static_cast<unsigned>(2 * half + 1),
                       1);
    }
}

void TListView::draw_list(const SStyle& style, const SStyle& text_style, unsigned long sel_pixel) {
    const ListMetrics m = list_metrics(view_mode);
    const int n = whole_rows(0, m.rh);
    if (n <= 0 || top_row < 0) return;
    const XFontStruct* font = text_style.font;
    const int shift = font ? font->ascent - font->descent : 0;
    for (int i = 0; i < n && top_row + i < row_count(); ++i) {
        const std::vector<std::string>& row = rows[top_row + i];
        const int ry = y + 2 + i * m.rh;
        if (top_row + i == selected) {
            XSetForeground(display, gc, sel_pixel);
            XFillRectangle(display, window, gc, x + 2, ry, x2 - x - 4, m.rh);
            xf::backdrop_fill(window, x + 2, ry, x2 - x - 4, m.rh, sel_pixel);
        }
        xf::draw_polished(display, window, gc, style, x + 6, ry + m.offset, x + 6 + m.icon,
                          ry + m.offset + m.icon);
        if (!row.empty())
            xf::draw_text(display, window, gc, row_text_style(text_style, top_row + i),
                          x + 12 + m.icon, ry + (m.rh + shift) / 2, row[0]);
    }
}

void TListView::draw_grid(const SStyle& style, const SStyle& text_style, unsigned long sel_pixel) {
    const int c = grid_columns();
    const XFontStruct* font = text_style.font;
    const int shift = font ? font->ascent - font->descent : 0;
    for (int k = 0; k < row_count(); ++k) {
        const int cx = x + (k % c) * kCellW + 4;
        const int cy = y + (k / c) * kCellH + 4;
        if (cy + kCellH > y2) break;
        if (k == selected) {
            XSetForeground(display, gc, sel_pixel);
            XFillRectangle(display, window, gc, cx, cy, 74, 62);
            xf::backdrop_fill(window, cx, cy, 74, 62, sel_pixel);
        }
        xf::draw_polished(display, window, gc, style, cx + 20, cy + 3, cx + 54, cy + 37);
        if (rows[k].empty()) continue;
        // Captions stay narrower than 69 pixels.
        const std::string caption = xf::shorten_dots(text_style, rows[k][0], 68);
        const int cw = xf::text_width_cached(text_style.font, caption);
        xf::draw_text(display, window, gc, row_text_style(text_style, k),
                      cx + xf::floor_half(74 - cw), cy + 40 + xf::floor_half(shift + 22), caption);
    }
}

bool TListView::on_button_press(int px, int py, int button) {
    if (!visible) return false;
    if (!xf::rounded_hit(px, py, x, y, x2, y2, xf::hit_radius(x, y, x2, y2))) return false;
    if (enabled && (button == 4 || button == 5))
        return scroll(button == 4 ? -kWheelStep : kWheelStep);
    if (!enabled || button != 1) return false;
    focused = true;
    // The margin below the last row drawn whole belongs to no row: the row after it is not
    // shown, so a click there selects nothing.
    int k = 0;
    if (view_mode == 3) {
        if (py < y + header_height) {
            // The header takes the focus, and tells which column was clicked.
            int left = x + 2;
            for (size_t j = 0; j < columns.size(); ++j) {
                if (px >= left && px < left + columns[j].width && on_header_click)
                    on_header_click(static_cast<int>(j));
                left += columns[j].width;
            }
            return true;
        }
        const int i = (py - y - header_height - 2) / row_height;
        if (i >= whole_rows(header_height, row_height)) return true;
        k = i + top_row;
    } else if (view_mode == 0) {
        const int column = (px - x - 4) / kCellW, grid_row = (py - y - 4) / kCellH;
        if (column >= grid_columns() || grid_row >= whole_rows(0, kCellH)) return true;
        k = grid_row * grid_columns() + column;
    } else {
        const int rh = list_metrics(view_mode).rh;
        const int i = (py - y - 2) / rh;
        if (i >= whole_rows(0, rh)) return true;
        k = i + top_row;
    }
    if (k < 0 || k >= row_count()) return true;
    selected = k;
    if (on_select) on_select();
    return true;
}

int TListView::visible_rows() const {
    if (view_mode == 0) return grid_columns() * std::max(1, whole_rows(0, kCellH));
    if (view_mode == 3) return std::max(1, whole_rows(header_height, row_height));
    return std::max(1, whole_rows(0, list_metrics(view_mode).rh));
}

bool TListView::scroll(int delta) {
    // The grid shows every row from the first: it does not scroll.
    if (view_mode == 0) return false;
    const int last_top = std::max(0, row_count() - visible_rows());
    const int top = std::clamp(top_row + delta, 0, std::max(last_top, top_row));
    if (top == top_row) return false;
    top_row = top;
    return true;
}

bool TListView::on_key_press(KeySym keysym) {
    return focused && move_selection(keysym);
}

bool TListView::move_selection(KeySym keysym) {
    if (!enabled || rows.empty()) return false;
    const int last = row_count() - 1;
    const int page = visible_rows();
    const int line = view_mode == 0 && (keysym == XK_Up || keysym == XK_Down) ? grid_columns() : 1;
    switch (keysym) {
    case XK_Left:
    case XK_Up:
        selected = std::max(selected - line, 0);
        break;
    case XK_Right:
    case XK_Down:
        selected = std::min(selected + line, last);
        break;
    case XK_Prior:
        selected = std::max(selected - page, 0);
        break;
    case XK_Next:
        selected = std::min(selected + page, last);
        break;
    case XK_Home:
        selected = 0;
        break;
    case XK_End:
        selected = last;
        break;
    default:
        return false;
    }
    if (view_mode != 0) {
        const int header = view_mode == 3 ? header_height : 0;
        const int height = view_mode == 3 ? row_height : list_metrics(view_mode).rh;
        const int shown = whole_rows(header, height);
        if (selected < top_row) top_row = selected;
        if (selected >= top_row + shown) top_row = selected - shown + 1;
    }
    if (on_select) on_select();
    return true;
}
