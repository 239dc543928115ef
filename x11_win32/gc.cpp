// Graphics contexts and the drawing primitives. A GC is plain X state; apply_gc turns it into
// GDI objects for one drawing call only, and Applied::release() puts the DC back as it was.
#include "x11_win32_internal.h"

#include <algorithm>
#include <cmath>
#include <optional>

std::vector<std::unique_ptr<_XGC>> g_gcs;

namespace {

// XChangeGC's value-mask bits; every other bit is accepted and ignored.
void change_gc(_XGC& gc, unsigned long mask, const XGCValues& values) {
    if (mask & GCFunction) gc.function = uint32_t(values.function);
    if (mask & GCForeground) gc.foreground = uint32_t(values.foreground);
    if (mask & GCBackground) gc.background = uint32_t(values.background);
    if (mask & GCLineWidth) gc.line_width = values.line_width;
    if (mask & GCLineStyle) gc.line_style = uint32_t(values.line_style);
    if (mask & GCCapStyle) gc.cap_style = uint32_t(values.cap_style);
    if (mask & GCJoinStyle) gc.join_style = uint32_t(values.join_style);
    if (mask & GCFont) gc.font = values.font;
    if (mask & GCClipXOrigin) gc.clip_x_origin = values.clip_x_origin;
    if (mask & GCClipYOrigin) gc.clip_y_origin = values.clip_y_origin;
    if (mask & GCClipMask) {
        gc.clip_mask = values.clip_mask;
        gc.has_clip_rects = false;
    }
    if (mask & GCArcMode) gc.arc_mode = uint32_t(values.arc_mode);
}

// The pen a GC asks for. The default GC's state gets a cosmetic pen, anything else a
// geometric one so that width, caps and joins take effect.
struct PenRequest {
    bool cosmetic;
    DWORD style;
    DWORD cap;
    DWORD join;
    int width;
};

PenRequest pen_request(const _XGC& gc) {
    PenRequest pen{};
    pen.style =
        (gc.line_style == LineOnOffDash || gc.line_style == LineDoubleDash) ? PS_DASH : PS_SOLID;
    pen.cap = gc.cap_style == CapRound        ? PS_ENDCAP_ROUND
              : gc.cap_style == CapProjecting ? PS_ENDCAP_SQUARE
                                              : PS_ENDCAP_FLAT;
    pen.join = gc.join_style == JoinRound   ? PS_JOIN_ROUND
               : gc.join_style == JoinBevel ? PS_JOIN_BEVEL
                                            : PS_JOIN_MITER;
    pen.width = std::max(gc.line_width, 1);
    pen.cosmetic = pen.join == PS_JOIN_MITER && pen.width == 1 && pen.style == PS_SOLID &&
                   pen.cap == PS_ENDCAP_FLAT;
    return pen;
}

int rop2_for(uint32_t function) {
    switch (function) {
    case GXxor:
        return R2_XORPEN;
    case GXinvert:
        return R2_NOT;
    case GXclear:
        return R2_BLACK;
    case GXset:
        return R2_WHITE;
    case GXnoop:
        return R2_NOP;
    default:
        return R2_COPYPEN;
    }
}

// The clip area as rectangles in drawable coordinates; nullopt means no clipping at all.
// An empty list clips everything away.
std::optional<std::vector<RECT>> clip_boxes(const _XGC& gc) {
    const int ox = gc.clip_x_origin;
    const int oy = gc.clip_y_origin;
    if (gc.clip_mask != 0) {
        const DrawableImpl* mask = lookup(gc.clip_mask);
        if (!mask || !mask->bits) return std::nullopt;
        std::vector<RECT> boxes;
        for (int r = 0; r < mask->height; ++r) {
            const uint32_t* row = mask->bits + size_t(r) * size_t(mask->width);
            for (int a = 0; a < mask->width;) {
                if (row[a] == 0) {
                    ++a;
                    continue;
                }
                int b = a;
                while (b < mask->width && row[b] != 0)
                    ++b;
                boxes.push_back(RECT{a + ox, r + oy, b + ox, r + oy + 1});
                a = b;
            }
        }
        return boxes;
    }
    if (gc.has_clip_rects) {
        std::vector<RECT> boxes;
        for (const XRectangle& rect : gc.clip_rects)
            boxes.push_back(RECT{rect.x + ox, rect.y + oy, rect.x + ox + rect.width,
                                 rect.y + oy + rect.height});
        return boxes;
    }
    return std::nullopt;
}

HRGN region_of(const std::vector<RECT>& boxes) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& box : boxes) {
        HRGN piece = CreateRectRgn(box.left, box.top, box.right, box.bottom);
        CombineRgn(region, region, piece, RGN_OR);
        DeleteObject(piece);
    }
    return region;
}

HPEN make_pen(const PenRequest& request, COLORREF colour) {
    if (request.cosmetic) return CreatePen(PS_SOLID, 1, colour);
    const LOGBRUSH brush{BS_SOLID, colour, 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | request.style | request.cap | request.join,
                            DWORD(request.width), &brush, 0, nullptr);
    return pen ? pen : CreatePen(PS_SOLID, request.width, colour);
}

_XGC* gc_or_default(GC gc) {
    if (gc) return gc;
    return g_display ? g_display->default_gc : nullptr;
}

constexpr double kPi = 3.14159265358979323846;
constexpr int kFullCircle = 360 * 64;

// X angles are 1/64 degree, counter-clockwise from 3 o'clock; the point lies on the ellipse
// inscribed in the width x height box, rounded half away from zero.
POINT arc_point(int x, int y, unsigned width, unsigned height, int angle) {
    const double cx = x + width * 0.5;
    const double cy = y + height * 0.5;
    const double radians = angle * 0.015625 * kPi / 180.0;
    return POINT{LONG(std::lround(cx + std::cos(radians) * width * 0.5)),
                 LONG(std::lround(cy - std::sin(radians) * height * 0.5))};
}

// Start and end point for GDI's Arc, which runs counter-clockwise from start to end.
std::pair<POINT, POINT> arc_points(int x, int y, unsigned width, unsigned height, int angle1,
                                   int angle2) {
    POINT start = arc_point(x, y, width, height, angle1);
    POINT end = arc_point(x, y, width, height, angle1 + angle2);
    // Equal points would make GDI draw the whole ellipse for a tiny arc. Moving the end one
    // pixel along the arc's own direction keeps it tiny anywhere on the ellipse (a move to the
    // right only does so on the lower half).
    if (start.x == end.x && start.y == end.y && angle2 != 0) {
        const double radians = angle1 * 0.015625 * kPi / 180.0;
        const double turn = angle2 > 0 ? 1.0 : -1.0; // counter-clockwise on screen, or not
        end.x += LONG(std::lround(-std::sin(radians) * turn));
        end.y += LONG(std::lround(-std::cos(radians) * turn));
    }
    if (angle2 < 0) std::swap(start, end);
    return {start, end};
}

// The pixels of the drawable selected into dc, as the bounds for computed shapes.
RECT dc_bounds(HDC dc) {
    BITMAP bitmap{};
    GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof(bitmap), &bitmap);
    return RECT{0, 0, bitmap.bmWidth, std::abs(bitmap.bmHeight)};
}

// Paints computed runs with a one-pixel pen, so that the clip and the raster function apply
// as they do to every line.
void paint_spans(HDC dc, COLORREF colour, const std::vector<Span>& spans) {
    if (spans.empty()) return;
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    for (const Span& span : spans) {
        MoveToEx(dc, span.x0, span.y, nullptr);
        LineTo(dc, span.x1, span.y);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

bool dashed(const _XGC& gc) {
    return gc.line_style == LineOnOffDash || gc.line_style == LineDoubleDash;
}

// GDI leaves a line's last point out; X's thin line (width 0) has it, unless the cap says
// not-last. Wider lines end where their rectangle ends.
bool draws_end_point(const _XGC& gc) {
    return gc.line_width <= 0 && gc.cap_style != CapNotLast;
}

int draw_arc(Drawable d, GC gc, int x, int y, unsigned width, unsigned height, int angle1,
             int angle2, ArcShape shape) {
    const bool outline = shape == ArcShape::outline;
    return draw_with_gc(d, gc, outline, [&](HDC dc, const _XGC& state) {
        if (angle2 == 0) return;        // no extent, nothing drawn
        if (outline && dashed(state)) { // dashes come from GDI's pen
            const int right = x + int(width) + 1;
            const int bottom = y + int(height) + 1;
            if (std::abs(angle2) >= kFullCircle) {
                Ellipse(dc, x, y, right, bottom);
                return;
            }
            const auto [start, end] = arc_points(x, y, width, height, angle1, angle2);
            Arc(dc, x, y, right, bottom, start.x, start.y, end.x, end.y);
            return;
        }
        const RECT bounds = dc_bounds(dc);
        paint_spans(dc, gdi_color(state.foreground),
                    outline && state.line_width <= 0
                        ? thin_arc_spans(x, y, int(width), int(height), angle1, angle2, bounds)
                        : arc_spans(x, y, int(width), int(height), angle1, angle2, shape,
                                    state.line_width, bounds));
    });
}

// Points in absolute coordinates; CoordModePrevious makes each one relative to the last.
std::vector<POINT> absolute_points(const XPoint* points, int npoints, int mode) {
    std::vector<POINT> out;
    for (int i = 0; i < npoints; ++i) {
        POINT p{points[i].x, points[i].y};
        if (mode == CoordModePrevious && i > 0) {
            p.x += out.back().x;
            p.y += out.back().y;
        }
        out.push_back(p);
    }
    return out;
}

} // namespace

void Applied::release() {
    if (!dc) return;
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    if (old_font) SelectObject(dc, old_font);
    SelectClipRgn(dc, nullptr);
    SetROP2(dc, old_rop2);
    if (pen) DeleteObject(pen);
    if (brush) DeleteObject(brush); // the stock null brush ignores this
    if (clip) DeleteObject(clip);
    pen = nullptr;
    brush = nullptr;
    clip = nullptr;
    old_pen = old_brush = old_font = nullptr;
    old_rop2 = 0;
    dc = nullptr;
}

void apply_gc(Applied& out, DrawableImpl& drawable, const _XGC& gc, bool outline) {
    out.release();
    HDC dc = drawable.dc;
    const COLORREF fg = gdi_color(gc.foreground);
    out.dc = dc;
    out.pen = make_pen(pen_request(gc), fg);
    out.brush = outline ? HBRUSH(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(fg);
    out.old_pen = SelectObject(dc, out.pen);
    out.old_brush = SelectObject(dc, out.brush);
    SetTextColor(dc, fg);
    SetBkColor(dc, gdi_color(gc.background));
    SetBkMode(dc, TRANSPARENT);
    const auto font = g_fonts.find(gc.font);
    if (font != g_fonts.end() && font->second.hfont)
        out.old_font = SelectObject(dc, font->second.hfont);
    if (const auto boxes = clip_boxes(gc)) out.clip = region_of(*boxes);
    SelectClipRgn(dc, out.clip);
    out.old_rop2 = SetROP2(dc, rop2_for(gc.function));
}

int draw_with_gc(Drawable d, GC gc, bool outline,
                 const std::function<void(HDC, const _XGC&)>& draw) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(d);
    const _XGC* state = gc_or_default(gc);
    if (!record || !record->dc || !state) return 0;
    Applied applied;
    apply_gc(applied, *record, *state, outline);
    draw(record->dc, *state);
    return 1;
}

void free_all_gcs() {
    LayerLock lock(g_mu);
    g_gcs.clear();
    if (g_display) g_display->default_gc = nullptr;
}

GC XCreateGC(Display* display, Drawable, unsigned long valuemask, XGCValues* values) {
    LayerLock lock(g_mu);
    if (!is_open(display)) return nullptr;
    g_gcs.push_back(std::make_unique<_XGC>());
    GC gc = g_gcs.back().get();
    if (values && valuemask) XChangeGC(display, gc, valuemask, values);
    return gc;
}

int XChangeGC(Display*, GC gc, unsigned long valuemask, XGCValues* values) {
    LayerLock lock(g_mu);
    if (!gc || !values) return 0;
    change_gc(*gc, valuemask, *values);
    return 1;
}

int XFreeGC(Display*, GC gc) {
    LayerLock lock(g_mu);
    const auto it = std::find_if(g_gcs.begin(), g_gcs.end(),
                                 [gc](const std::unique_ptr<_XGC>& p) { return p.get() == gc; });
    if (!gc || it == g_gcs.end()) return 0;
    if (g_display && g_display->default_gc == gc) g_display->default_gc = nullptr;
    g_gcs.erase(it);
    return 1;
}

namespace {

// The XSet family: change one part of a GC under the lock; a null GC changes nothing.
template <class Change> int set_gc(GC gc, Change change) {
    LayerLock lock(g_mu);
    if (gc) change(*gc);
    return 1;
}

} // namespace

int XSetForeground(Display*, GC gc, unsigned long foreground) {
    return set_gc(gc, [&](_XGC& g) { g.foreground = uint32_t(foreground); });
}

int XSetBackground(Display*, GC gc, unsigned long background) {
    return set_gc(gc, [&](_XGC& g) { g.background = uint32_t(background); });
}

int XSetFont(Display*, GC gc, Font font) {
    return set_gc(gc, [&](_XGC& g) { g.font = font; });
}

int XSetLineAttributes(Display*, GC gc, unsigned int line_width, int line_style, int cap_style,
                       int join_style) {
    return set_gc(gc, [&](_XGC& g) {
        g.line_width = int32_t(line_width);
        g.line_style = uint32_t(line_style);
        g.cap_style = uint32_t(cap_style);
        g.join_style = uint32_t(join_style);
    });
}

int XSetFunction(Display*, GC gc, int function) {
    return set_gc(gc, [&](_XGC& g) { g.function = uint32_t(function); });
}

int XSetClipMask(Display*, GC gc, Pixmap pixmap) {
    return set_gc(gc, [&](_XGC& g) {
        g.clip_mask = pixmap;
        g.has_clip_rects = false; // the list is kept, but no longer in force
    });
}

int XSetClipOrigin(Display*, GC gc, int clip_x_origin, int clip_y_origin) {
    return set_gc(gc, [&](_XGC& g) {
        g.clip_x_origin = clip_x_origin;
        g.clip_y_origin = clip_y_origin;
    });
}

int XSetClipRectangles(Display*, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int) {
    // A negative count, or a missing list for a positive one, is refused and changes nothing.
    if (n < 0 || (n > 0 && !rectangles)) return 0;
    return set_gc(gc, [&](_XGC& g) {
        g.clip_mask = 0;
        g.clip_x_origin = clip_x_origin;
        g.clip_y_origin = clip_y_origin;
        g.clip_rects.assign(rectangles, rectangles + n);
        g.has_clip_rects = true;
    });
}

int XDrawPoint(Display*, Drawable d, GC gc, int x, int y) {
    return draw_with_gc(d, gc, false, [&](HDC dc, const _XGC& state) {
        SetPixelV(dc, x, y, gdi_color(state.foreground));
    });
}

int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
    if (!points) return 1;
    for (const POINT& p : absolute_points(points, npoints, mode))
        XDrawPoint(display, d, gc, p.x, p.y);
    return 1;
}

int XDrawLine(Display*, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
    return draw_with_gc(d, gc, false, [&](HDC dc, const _XGC& state) {
        // A solid line of width 1 or more is the rectangle around the segment, by X's rule.
        if (state.line_width >= 1 && !dashed(state) && state.cap_style != CapRound) {
            paint_spans(dc, gdi_color(state.foreground),
                        wide_line_spans(x1, y1, x2, y2, state.line_width,
                                        state.cap_style == CapProjecting, dc_bounds(dc)));
            return;
        }
        MoveToEx(dc, x1, y1, nullptr);
        LineTo(dc, x2, y2);
        if (draws_end_point(state)) SetPixelV(dc, x2, y2, gdi_color(state.foreground));
    });
}

int XDrawLines(Display*, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
    if (!points || npoints < 2) return 0;
    const std::vector<POINT> path = absolute_points(points, npoints, mode);
    return draw_with_gc(d, gc, false, [&](HDC dc, const _XGC& state) {
        Polyline(dc, path.data(), int(path.size()));
        if (draws_end_point(state))
            SetPixelV(dc, path.back().x, path.back().y, gdi_color(state.foreground));
    });
}

int XDrawRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
    return draw_with_gc(d, gc, true, [&](HDC dc, const _XGC&) {
        Rectangle(dc, x, y, x + int(width) + 1, y + int(height) + 1);
    });
}

int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles) {
    for (int i = 0; rectangles && i < nrectangles; ++i)
        XDrawRectangle(display, d, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width,
                       rectangles[i].height);
    return 1;
}

int XFillRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
    return draw_with_gc(d, gc, false, [&](HDC dc, const _XGC&) {
        const RECT rect{x, y, x + int(width), y + int(height)};
        FillRect(dc, &rect, HBRUSH(GetCurrentObject(dc, OBJ_BRUSH)));
    });
}

int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles) {
    for (int i = 0; rectangles && i < nrectangles; ++i)
        XFillRectangle(display, d, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width,
                       rectangles[i].height);
    return 1;
}

int XDrawArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
    return draw_arc(d, gc, x, y, width, height, angle1, angle2, ArcShape::outline);
}

int XFillArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
    return draw_with_gc(d, gc, false, [&](HDC dc, const _XGC& state) {
        const ArcShape shape = state.arc_mode == ArcChord ? ArcShape::chord : ArcShape::pie;
        paint_spans(
            dc, gdi_color(state.foreground),
            arc_spans(x, y, int(width), int(height), angle1, angle2, shape, 0, dc_bounds(dc)));
    });
}

int XFillPolygon(Display*, Drawable d, GC gc, XPoint* points, int npoints, int, int mode) {
    if (!points || npoints < 3) return 0;
    const std::vector<POINT> outline = absolute_points(points, npoints, mode);
    return draw_with_gc(d, gc, false, [&](HDC dc, const _XGC&) {
        Polygon(dc, outline.data(), int(outline.size()));
    });
}

int XCopyArea(Display*, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y) {
    LayerLock lock(g_mu);
    const DrawableImpl* source = lookup(src);
    if (!source || !source->dc) return 0;
    // The destination's clip applies; SRCCOPY ignores the raster function.
    return draw_with_gc(dest, gc, false, [&](HDC dc, const _XGC&) {
        BitBlt(dc, dest_x, dest_y, int(width), int(height), source->dc, src_x, src_y, SRCCOPY);
    });
}

int XClearArea(Display*, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(w);
    if (!record || !record->bits) return 0;
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, record->width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, record->height);
    for (int64_t row = y0; x0 < x1 && row < y1; ++row)
        std::fill(record->bits + row * record->width + x0, record->bits + row * record->width + x1,
                  record->background);
    if (exposures) {
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.window = w;
        event.xexpose.x = x;
        event.xexpose.y = y;
        event.xexpose.width = int(width);
        event.xexpose.height = int(height);
        event.xexpose.count = 0;
        enqueue(event);
    }
    return 1;
}
