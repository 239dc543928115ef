#include "toolkit/polished.h"

#include <algorithm>
#include <cmath>

#include "toolkit/active_theme.h"
#include "toolkit/backdrop.h"
#include "toolkit/card.h"
#include "toolkit/design.h"
#include "toolkit/xf_state.h"

namespace xf {
namespace {

constexpr int kQuarter = 90 * 64; // arc angles are in 64ths of a degree

// lround(min(size, 40) x factor), held to [0, half the shorter side].
int scaled_radius(int size, double factor, int w, int h) {
    const int r = static_cast<int>(std::lround(std::min(size, 40) * factor));
    return std::max(0, std::min(r, std::min(w, h) / 2));
}

double radius_factor(int w, int h) {
    const Design& design = design_ref();
    return large_box(w, h) ? design.radius_factor_large : design.radius_factor_small;
}

int font_size(const SStyle& style) {
    return std::max(design_ref().radius_base, font_height(style));
}

// A card with the style's colours; false when the box must be drawn plain.
bool style_card(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
                int y2, int radius, double alpha) {
    if (!design_active() || !style.has_rgb) return false;
    const CardColors c = card_colors(style);
    return draw_card(display, d, gc, x1, y1, x2, y2, radius, c.top, c.bottom, c.border, alpha,
                     nullptr);
}

void outline(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
             int y2) {
    RoundedFill& fill = rounded_fill_rect();
    const bool card_filled =
        fill.active && fill.x1 == x1 && fill.y1 == y1 && fill.x2 == x2 && fill.y2 == y2;
    fill.active = false;
    // The card drawn by the fill has its own edge; only wider outlines go over it.
    if (card_filled && (style.border_width == 0 || style.border_width == 1)) return;
    const int reach = std::max(style.border_width, 1);
    backdrop_forget(d, x1 - reach, y1 - reach, x2 - x1 + 2 * reach + 1, y2 - y1 + 2 * reach + 1);

    XSetForeground(display, gc, style.border);
    XGCValues values;
    values.line_width = style.border_width;
    XChangeGC(display, gc, GCLineWidth, &values);
    const int f = style.radius;
    if (f <= 0) {
        XDrawRectangle(display, d, gc, x1, y1, x2 - x1, y2 - y1);
        return;
    }
    XDrawLine(display, d, gc, x1 + f, y1, x2 - f, y1);
    XDrawLine(display, d, gc, x2, y1 + f, x2, y2 - f);
    XDrawLine(display, d, gc, x1, y1 + f, x1, y2 - f);
    XDrawLine(display, d, gc, x1 + f, y2, x2 - f, y2);
    XDrawArc(display, d, gc, x1, y1, 2 * f, 2 * f, kQuarter, kQuarter);
    XDrawArc(display, d, gc, x2 - 2 * f, y1, 2 * f, 2 * f, 0, kQuarter);
    XDrawArc(display, d, gc, x2 - 2 * f, y2 - 2 * f, 2 * f, 2 * f, 3 * kQuarter, kQuarter);
    XDrawArc(display, d, gc, x1, y2 - 2 * f, 2 * f, 2 * f, 2 * kQuarter, kQuarter);
}

int width_of(const SStyle& style, const std::string& s) {
    return text_width_cached(style.font, s);
}

} // namespace

RoundedFill& rounded_fill_rect() {
    static RoundedFill fill;
    return fill;
}

int font_height(const SStyle& style) {
    return style.font ? style.font->ascent + style.font->descent : 0;
}

bool large_box(int w, int h) {
    return h >= 90 || w >= 300;
}

int box_radius(const SStyle& style, int x1, int y1, int x2, int y2) {
    const int w = x2 - x1, h = y2 - y1;
    return scaled_radius(font_size(style), radius_factor(w, h), w, h);
}

int control_radius(const SStyle& style, int x1, int y1, int x2, int y2) {
    return scaled_radius(font_size(style), design_ref().radius_factor_small, x2 - x1, y2 - y1);
}

int text_padding(const SStyle& style) {
    if (!design_active()) return 2;
    const long pad = std::lround(std::min(font_size(style), 40) * design_ref().padding_factor);
    return std::max(2, static_cast<int>(pad));
}

int hit_radius(int x1, int y1, int x2, int y2) {
    const int w = x2 - x1, h = y2 - y1;
    return scaled_radius(std::max(design_ref().radius_base, 0), radius_factor(w, h), w, h);
}

bool rounded_hit(int px, int py, int x1, int y1, int x2, int y2, int r) {
    if (px < x1 || px > x2 || py < y1 || py > y2) return false;
    if (!design_active() || r <= 0) return true;
    const long dx = px - std::min(std::max(px, x1 + r), x2 - r);
    const long dy = py - std::min(std::max(py, y1 + r), y2 - r);
    return dx * dx + dy * dy <= static_cast<long>(r) * r;
}

CardColors card_colors(const SStyle& style) {
    const Design& design = design_ref();
    auto lighten = [&](int c) {
        return static_cast<int>(std::lround(c + (255 - c) * design.lighten));
    };
    auto darken = [&](int c) { return static_cast<int>(std::lround(c - c * design.darken)); };
    const Srgb bg = style.bg_rgb;
    return {{lighten(bg.r), lighten(bg.g), lighten(bg.b)},
            {darken(bg.r), darken(bg.g), darken(bg.b)},
            style.border_rgb};
}

void draw_text(Display* display, Drawable d, GC gc, const SStyle& style, int x, int y,
               const std::string& text) {
    if (!style.font || text.empty()) return;
    const XCharStruct& most = style.font->max_bounds;
    backdrop_forget(d, x - most.width, y - most.ascent,
                    text_width_cached(style.font, text) + 2 * most.width,
                    most.ascent + most.descent);
    XSetFont(display, gc, style.font->fid);
    XSetForeground(display, gc, style.fg);
    XDrawString(display, d, gc, x, y, text.data(), static_cast<int>(text.size()));
}

void set_text_rgb(SStyle& style, Display* display, int screen, Srgb rgb) {
    style.fg = alloc_color_cached(display, screen, rgb.r, rgb.g, rgb.b);
    style.fg_rgb = rgb;
    style.has_rgb = true;
}

Srgb theme_rgb(Srgb QkTheme::*slot, Srgb fallback) {
    const QkTheme* theme = qk_theme_active_ref();
    return theme ? theme->*slot : fallback;
}

int card_reach() {
    if (!design_active()) return 0;
    // The widest card a box draws: the shadow at full opacity.
    return card_pad(card_spec(0, 0, 0, {}, {}, {}, 1.0, nullptr));
}

void fill_rounded_rect(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                       int x2, int y2) {
    RoundedFill& fill = rounded_fill_rect();
    fill = {false, x1, y1, x2, y2};
    if (style_card(display, d, gc, style, x1, y1, x2, y2, box_radius(style, x1, y1, x2, y2), 0.5)) {
        fill.active = true;
        return;
    }
    const int w = x2 - x1, h = y2 - y1, f = style.radius;
    backdrop_forget(d, x1, y1, w, h);
    XSetForeground(display, gc, style.bg);
    if (f > 0 && 2 * f < std::min(w, h)) {
        XFillRectangle(display, d, gc, x1 + f, y1, w - 2 * f, h);
        XFillRectangle(display, d, gc, x1, y1 + f, w, h - 2 * f);
        XFillArc(display, d, gc, x1, y1, 2 * f, 2 * f, kQuarter, kQuarter);
        XFillArc(display, d, gc, x2 - 2 * f, y1, 2 * f, 2 * f, 0, kQuarter);
        XFillArc(display, d, gc, x2 - 2 * f, y2 - 2 * f, 2 * f, 2 * f, 3 * kQuarter, kQuarter);
        XFillArc(display, d, gc, x1, y2 - 2 * f, 2 * f, 2 * f, 2 * kQuarter, kQuarter);
    } else {
        XFillRectangle(display, d, gc, x1, y1, w, h);
    }
}

void draw_polished(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
                   int y2) {
    if (style_card(display, d, gc, style, x1, y1, x2, y2, box_radius(style, x1, y1, x2, y2), 1.0))
        return;
    fill_rounded_rect(display, d, gc, style, x1, y1, x2, y2);
    outline(display, d, gc, style, x1, y1, x2, y2);
}

void draw_polished_control(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                           int x2, int y2) {
    if (style_card(display, d, gc, style, x1, y1, x2, y2, control_radius(style, x1, y1, x2, y2),
                   1.0))
        return;
    fill_rounded_rect(display, d, gc, style, x1, y1, x2, y2);
    outline(display, d, gc, style, x1, y1, x2, y2);
}

std::string fit_text(const SStyle& style, const std::string& text, int max_width) {
    if (max_width <= 0) return std::string();
    if (width_of(style, text) <= max_width) return text;
    std::string prefix = text;
    if (width_of(style, "...") <= max_width) {
        while (!prefix.empty() && width_of(style, prefix + "...") > max_width)
            prefix.pop_back();
        return prefix + "...";
    }
    while (!prefix.empty() && width_of(style, prefix) > max_width)
        prefix.pop_back();
    return prefix;
}

std::string fit_middle(const SStyle& style, const std::string& text, int max_width) {
    if (width_of(style, text) <= max_width) return text;
    if (width_of(style, "...") > max_width) return fit_text(style, text, max_width);
    // The most bytes kept around "..." (the end's half the larger: it names the file);
    // widths grow with the bytes kept, so a binary search finds it.
    const auto around = [&](int kept) {
        const size_t head = static_cast<size_t>(kept / 2), tail = static_cast<size_t>(kept) - head;
        return text.substr(0, head) + "..." + text.substr(text.size() - tail);
    };
    const int most = static_cast<int>(text.size()) - 1;
    return around(largest_fitting(
        0, most, [&](int kept) { return width_of(style, around(kept)) <= max_width; }));
}

std::string shorten_dots(const SStyle& style, const std::string& text, int max_width) {
    if (width_of(style, text) <= max_width) return text;
    std::string prefix = text;
    while (!prefix.empty() && width_of(style, prefix + "..") > max_width)
        prefix.pop_back();
    return prefix + "..";
}

} // namespace xf
