#pragma once
// The box primitives every widget draws with (a card when the design is active, else a
// plain filled and outlined rectangle), the rules the widgets share for radii, padding and
// hit tests, and text fitting.
#include <X11/Xlib.h>

#include <string>

#include "toolkit/style.h"

struct QkTheme;

namespace xf {

// The last fill, so that the outline following it knows whether it was drawn as a card.
struct RoundedFill {
    bool active = false;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};
RoundedFill& rounded_fill_rect();

// ascent + descent of the style's font, 0 without one.
int font_height(const SStyle& style);
bool large_box(int w, int h);
// Corner radius of a box (large or small factor by its size) and of a control (small).
int box_radius(const SStyle& style, int x1, int y1, int x2, int y2);
int control_radius(const SStyle& style, int x1, int y1, int x2, int y2);
// Space between a widget's edge and its text.
int text_padding(const SStyle& style);
// Corner radius that button and list clicks leave out; independent of the font.
int hit_radius(int x1, int y1, int x2, int y2);
// The point lies in the box, both edges included, and not outside its rounded corners.
bool rounded_hit(int px, int py, int x1, int y1, int x2, int y2, int r);

struct CardColors {
    Srgb top;
    Srgb bottom;
    Srgb border;
};
CardColors card_colors(const SStyle& style);

// Draws text in the style's font and foreground; nothing without a font or text.
void draw_text(Display* display, Drawable d, GC gc, const SStyle& style, int x, int y,
               const std::string& text);
// Replaces the style's text colour (disabled widgets).
void set_text_rgb(SStyle& style, Display* display, int screen, Srgb rgb);
// A colour slot of the active theme, or the fallback while no theme is active.
Srgb theme_rgb(Srgb QkTheme::*slot, Srgb fallback);
// floor(v / 2), also for negative v.
inline int floor_half(int v) {
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// How far beyond its box a polished box may paint: its card's shadow and margin; 0 while
// boxes are drawn plain. Cards blend over what lies there, so a caller that redraws repaints
// that much around the box first.
int card_reach();

void fill_rounded_rect(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                       int x2, int y2);
void draw_polished(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
                   int y2);
void draw_polished_control(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                           int x2, int y2);

// The largest n in [lo, hi] for which fits(n) holds, where fits(lo) holds and fits holds
// below every value it holds for (widths that grow with n); lo when lo >= hi.
template <typename Fits> int largest_fitting(int lo, int hi, Fits fits) {
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The text shortened with "..." to at most max_width pixels.
std::string fit_text(const SStyle& style, const std::string& text, int max_width);
// The text with its middle replaced by "..." to at most max_width pixels, its beginning and
// its end kept (paths); fit_text's result where not even "..." fits.
std::string fit_middle(const SStyle& style, const std::string& text, int max_width);
// The text, or its longest prefix that fits with ".." after it, or just "..".
std::string shorten_dots(const SStyle& style, const std::string& text, int max_width);

} // namespace xf
