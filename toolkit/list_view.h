#pragma once
// A table of text rows in four view modes: icon grid (0), list (1), large list (2) and
// report with column headers (3). It keeps a selected and a first visible row, moved by
// clicks, the wheel and, while focused, by the arrow and page keys.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/style.h"

class TListView {
  public:
    struct TListColumn {
        std::string title;
        int width;
    };

    TListView(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x,
              int y, int width, int height);

    void add_column(std::string title, int width);
    void draw();
    void draw_report(const SStyle& style, const SStyle& text_style, unsigned long sel_pixel,
                     unsigned long grid_pixel);
    // Button 1 selects, the wheel (buttons 4 and 5) scrolls. True when the caller must redraw.
    bool on_button_press(int px, int py, int button);
    // The arrows, Page Up, Page Down, Home and End move the selection, and the list follows
    // it. True when the key was used.
    bool on_key_press(KeySym keysym);
    // The same keys whether focused or not (a window whose other widgets take no such key
    // gives them to the list). True when the key was used.
    bool move_selection(KeySym keysym);
    // How many rows are shown at once (at least 1): the rows that fit whole, in the grid its
    // cells.
    int visible_rows() const;
    // Moves the first shown row by `delta`, no further than the last row shown at the bottom
    // allows. True when it moved.
    bool scroll(int delta);

    // Widget head, the same fields in the same order in every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x, y;
    int x2, y2;
    std::string class_name = "TListView";
    std::string text = "TListView";
    std::string style_name;
    bool visible = true;
    bool enabled = true;
    bool focused = false;

    int view_mode = 3;
    std::vector<TListColumn> columns;
    std::vector<std::vector<std::string>> rows;
    int selected = 0; // not checked against the number of rows
    int top_row = 0;
    int header_height = 20;
    int row_height = 18;
    Srgb list_bg_rgb;
    Srgb list_sel_rgb = {180, 205, 240};
    Srgb list_grid_rgb;
    Srgb list_disabled_rgb;
    // The selected row's text colour; the style's while unset.
    bool list_sel_text_set = false;
    Srgb list_sel_text_rgb = {0, 0, 0};
    std::function<void()> on_select;
    // The column the rows are sorted by (-1: none), marked in its header; the list itself
    // does not sort: a click on a header runs on_header_click with the column's index.
    int sort_column = -1;
    bool sort_descending = false;
    std::function<void(int)> on_header_click;

  private:
    void draw_sort_mark(const SStyle& text_style, int left, int width);
    void draw_list(const SStyle& style, const SStyle& text_style, unsigned long sel_pixel);
    void draw_grid(const SStyle& style, const SStyle& text_style, unsigned long sel_pixel);
    int grid_columns() const;
    // Rows of `height` pixels that fit whole below a header of `header` pixels.
    int whole_rows(int header, int height) const;
    int row_count() const { return static_cast<int>(rows.size()); }
    // The text style of row `k`: the selected row's own text colour where one is set.
    SStyle row_text_style(const SStyle& text_style, int k) const;
};
