// Drawing cases written against Xlib alone, so that the same calls run on libX11 (the
// reference) and on the Win32 layer. Each case draws black on a white 40 x 40 drawable with a
// fresh GC; its result is written as one text row per pixel row: '#' black, '.' white, '?' any
// other colour.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace draw_cases {

constexpr int kSize = 40;
constexpr unsigned long kInk = 0x000000;
constexpr unsigned long kPaper = 0xFFFFFF;

struct Case {
    const char* name;
    void (*draw)(Display*, Drawable, GC);
};

inline void width(Display* d, GC g, int line_width) {
    XSetLineAttributes(d, g, unsigned(line_width), LineSolid, CapButt, JoinMiter);
}

constexpr int kQuarter = 90 * 64;

// The toolkit's flat rounded box: two rectangles and four quarter pies, then four lines and
// four quarter arcs of the border width (see toolkit/polished.cpp).
inline void rounded_box(Display* d, Drawable w, GC g, int x1, int y1, int x2, int y2, int f,
                        int border) {
    const int bw = x2 - x1, bh = y2 - y1;
    XFillRectangle(d, w, g, x1 + f, y1, unsigned(bw - 2 * f), unsigned(bh));
    XFillRectangle(d, w, g, x1, y1 + f, unsigned(bw), unsigned(bh - 2 * f));
    XFillArc(d, w, g, x1, y1, unsigned(2 * f), unsigned(2 * f), kQuarter, kQuarter);
    XFillArc(d, w, g, x2 - 2 * f, y1, unsigned(2 * f), unsigned(2 * f), 0, kQuarter);
    XFillArc(d, w, g, x2 - 2 * f, y2 - 2 * f, unsigned(2 * f), unsigned(2 * f), 3 * kQuarter,
             kQuarter);
    XFillArc(d, w, g, x1, y2 - 2 * f, unsigned(2 * f), unsigned(2 * f), 2 * kQuarter, kQuarter);
    // The outline in white over the black fill: a hole shows as white inside, a gap as black
    // where the outline should be.
    XSetForeground(d, g, kPaper);
    width(d, g, border);
    XDrawLine(d, w, g, x1 + f, y1, x2 - f, y1);
    XDrawLine(d, w, g, x2, y1 + f, x2, y2 - f);
    XDrawLine(d, w, g, x1, y1 + f, x1, y2 - f);
    XDrawLine(d, w, g, x1 + f, y2, x2 - f, y2);
    XDrawArc(d, w, g, x1, y1, unsigned(2 * f), unsigned(2 * f), kQuarter, kQuarter);
    XDrawArc(d, w, g, x2 - 2 * f, y1, unsigned(2 * f), unsigned(2 * f), 0, kQuarter);
    XDrawArc(d, w, g, x2 - 2 * f, y2 - 2 * f, unsigned(2 * f), unsigned(2 * f), 3 * kQuarter,
             kQuarter);
    XDrawArc(d, w, g, x1, y2 - 2 * f, unsigned(2 * f), unsigned(2 * f), 2 * kQuarter, kQuarter);
}

// Quarter arcs, outlined and filled, of one circle of diameter 2f at (5, 5).
template <int F, int Width> void quarters(Display* d, Drawable w, GC g) {
    width(d, g, Width);
    for (int q = 0; q < 4; ++q) {
        const int x = 2 + (q % 2) * (2 * F + 4), y = 2 + (q / 2) * (2 * F + 4);
        XDrawArc(d, w, g, x, y, 2 * F, 2 * F, q * kQuarter, kQuarter);
    }
}
template <int F> void filled_quarters(Display* d, Drawable w, GC g) {
    for (int q = 0; q < 4; ++q) {
        const int x = 2 + (q % 2) * (2 * F + 4), y = 2 + (q / 2) * (2 * F + 4);
        XFillArc(d, w, g, x, y, 2 * F, 2 * F, q * kQuarter, kQuarter);
    }
}

// Horizontal, vertical and diagonal lines of one width.
template <int Width> void lines(Display* d, Drawable w, GC g) {
    width(d, g, Width);
    XDrawLine(d, w, g, 5, 5, 30, 5);
    XDrawLine(d, w, g, 5, 10, 5, 30);
    XDrawLine(d, w, g, 30, 30, 12, 12);
}

inline const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"rounded box, radius 6, border 1",
         [](Display* d, Drawable w, GC g) { rounded_box(d, w, g, 2, 3, 36, 30, 6, 1); }},
        {"rounded box, radius 4, border 1",
         [](Display* d, Drawable w, GC g) { rounded_box(d, w, g, 5, 5, 25, 35, 4, 1); }},
        {"rounded box, radius 6, border 0",
         [](Display* d, Drawable w, GC g) { rounded_box(d, w, g, 2, 3, 36, 30, 6, 0); }},
        {"quarter arcs, radius 6, width 1", quarters<6, 1>},
        {"quarter arcs, radius 6, width 0", quarters<6, 0>},
        {"quarter arcs, radius 8, width 1", quarters<8, 1>},
        {"quarter arcs, radius 3, width 1", quarters<3, 1>},
        {"filled quarters, radius 6", filled_quarters<6>},
        {"filled quarters, radius 8", filled_quarters<8>},
        {"filled quarters, radius 3", filled_quarters<3>},
        {"full circle outline",
         [](Display* d, Drawable w, GC g) { XDrawArc(d, w, g, 5, 5, 24, 24, 0, 360 * 64); }},
        {"full circle outline, width 1",
         [](Display* d, Drawable w, GC g) {
             width(d, g, 1);
             XDrawArc(d, w, g, 5, 5, 23, 23, 0, 360 * 64);
         }},
        {"odd ellipse outline",
         [](Display* d, Drawable w, GC g) { XDrawArc(d, w, g, 3, 6, 31, 19, 0, 360 * 64); }},
        {"half ellipse outline",
         [](Display* d, Drawable w, GC g) { XDrawArc(d, w, g, 3, 6, 30, 20, 0, 180 * 64); }},
        {"quarter arcs, radius 5, width 0", quarters<5, 0>},
        {"full circle, filled",
         [](Display* d, Drawable w, GC g) { XFillArc(d, w, g, 5, 5, 24, 24, 0, 360 * 64); }},
        {"odd circle, filled",
         [](Display* d, Drawable w, GC g) { XFillArc(d, w, g, 5, 5, 15, 15, 0, 360 * 64); }},
        {"ellipse, filled",
         [](Display* d, Drawable w, GC g) { XFillArc(d, w, g, 3, 8, 30, 16, 0, 360 * 64); }},
        {"half pie",
         [](Display* d, Drawable w, GC g) { XFillArc(d, w, g, 5, 5, 24, 24, 0, 180 * 64); }},
        // X's thin arc draws its start point even without extent; this layer draws nothing.
        {"arc of width 1 with angle2 0 draws nothing",
         [](Display* d, Drawable w, GC g) {
             width(d, g, 1);
             XDrawArc(d, w, g, 5, 5, 20, 20, 45 * 64, 0);
         }},
        {"filled arc with angle2 0 draws nothing",
         [](Display* d, Drawable w, GC g) { XFillArc(d, w, g, 5, 5, 20, 20, 45 * 64, 0); }},
        {"lines, width 0", lines<0>},
        {"lines, width 1", lines<1>},
        {"lines, width 2", lines<2>},
        {"lines, width 3", lines<3>},
        {"rectangle outline and fill",
         [](Display* d, Drawable w, GC g) {
             XDrawRectangle(d, w, g, 3, 3, 10, 8);
             XFillRectangle(d, w, g, 20, 20, 10, 8);
         }},
    };
    return table;
}

// One case drawn on a fresh white area of d with a fresh black GC.
inline void run(Display* d, Drawable w, const Case& c) {
    GC g = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, g, kPaper);
    XFillRectangle(d, w, g, 0, 0, kSize, kSize);
    XSetForeground(d, g, kInk);
    c.draw(d, w, g);
    XFreeGC(d, g);
}

// The picture of a 40 x 40 area, row by row, as the file stores it.
template <class Pixel> std::vector<std::string> picture(Pixel pixel_at) {
    std::vector<std::string> rows;
    for (int y = 0; y < kSize; ++y) {
        std::string row;
        for (int x = 0; x < kSize; ++x) {
            const unsigned long p = pixel_at(x, y) & 0xFFFFFF;
            row += p == kInk ? '#' : p == kPaper ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace draw_cases
