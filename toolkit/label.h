#pragma once
// A text label: lines aligned by two fractions, optionally wrapped at spaces, with "&"
// mnemonic marks removed, greyed when disabled, with an optional highlighted byte range.
// It paints no background: the caller clears its area first.
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "toolkit/style.h"

class GtkLabel {
  public:
    GtkLabel(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x,
             int y, int width, int height);

    void draw();
    // The lines to draw, measured with the style's font.
    std::vector<std::string> wrap_lines(const SStyle& style) const;

    // Widget head, the same fields in the same order in every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x, y;
    int x2, y2;
    std::string class_name = "GtkLabel";
    std::string text = "Label";
    std::string style_name;
    bool visible = true;
    bool enabled = true;
    bool focused = false;

    double halign = 0.0;
    double valign = 0.5;
    bool wrap = false;
    bool show_selection = false;
    bool mnemonics = true;
    int sel_start = -1; // whoever assigns text resets both to -1
    int sel_end = -1;
    Srgb disabled_rgb;
    Srgb selection_rgb = {160, 190, 230};
};
