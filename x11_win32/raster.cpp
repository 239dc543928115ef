// Arcs and wide lines rasterised by X's own rule, as spans of pixels: a pixel belongs to a shape
// when its centre (the integer coordinate) lies inside; a centre on the boundary belongs to it
// when the inside lies just to its right, or, on a horizontal boundary, just below it. GDI's
// rasteriser follows other rules (boxes one larger, quarters that miss the straight edges), so
// these shapes are computed here and only painted through GDI.
#include "x11_win32_internal.h"

#include <algorithm>
#include <cmath>

namespace {

__extension__ typedef __int128 Wide;

constexpr double kPi = 3.14159265358979323846;
constexpr int kFullCircle = 360 * 64;
// The shift "just to the right, then just below" that decides boundary centres.
constexpr double kRight = 1e-7;
constexpr double kBelow = 1e-10;

// An ellipse of full axes w x h around a centre, in doubled coordinates (so that half-pixel
// centres stay integers): the point (X, Y) is inside when X²h² + Y²w² < w²h².
struct Ellipse2 {
    int64_t w, h;
    // Inside after the shift: on the boundary, the x direction decides (moving right leaves the
    // ellipse where X > 0), and on its vertical extremes the y direction.
    bool contains(int64_t X, int64_t Y) const {
        if (w <= 0 || h <= 0) return false;
        const Wide f = Wide(X) * X * h * h + Wide(Y) * Y * w * w - Wide(w) * w * h * h;
        if (f != 0) return f < 0;
        return X < 0 || (X == 0 && Y < 0);
    }
    // Half the width of the row at doubled offset Y, as an estimate in doubled units.
    double half_row(int64_t Y) const {
        if (w <= 0 || h <= 0) return -1;
        const double t = 1.0 - double(Y) * double(Y) / (double(h) * double(h));
        return t <= 0 ? 0 : double(w) * std::sqrt(t);
    }
};

// X's angles (1/64 degree, counter-clockwise from 3 o'clock) measured in the ellipse's own
// skewed coordinates: the direction of the shifted point as seen from the centre.
struct AngleRange {
    bool full;
    double start, extent; // in 1/64 degree, extent >= 0
    // Whether the direction of (X, Y) from the centre lies in the range; slack widens it at
    // both ends.
    bool contains(double X, double Y, int64_t w, int64_t h, double slack = 0) const {
        if (full) return true;
        const double a = std::atan2(-Y * double(w), X * double(h)) * 180.0 / kPi * 64.0;
        double from_start = std::fmod(a - start, double(kFullCircle));
        if (from_start < 0) from_start += kFullCircle;
        return from_start < extent + slack || from_start > kFullCircle - slack;
    }
};

AngleRange angle_range(int angle1, int angle2) {
    if (std::abs(angle2) >= kFullCircle) return {true, 0, 0};
    double start = angle2 < 0 ? double(angle1) + angle2 : double(angle1);
    return {false, start, double(std::abs(angle2))};
}

// Rows from top up to bottom that lie inside bounds (computed in double: far-off shapes
// never overflow).
POINT clamp_rows(double top, double bottom, const RECT& bounds) {
    return POINT{LONG(std::max<double>(top, bounds.top)),
                 LONG(std::min<double>(bottom, bounds.bottom))};
}

// Appends, for row j, the runs of pixels i in [from, to) for which inside(i) holds.
template <class Inside>
void add_runs(std::vector<Span>& out, int j, double first, double last, const RECT& bounds,
              Inside inside) {
    const int from = int(std::max<double>(first, bounds.left));
    const int to = int(std::min<double>(last, bounds.right));
    int run = -1;
    for (int i = from; i < to; ++i) {
        const bool in = inside(i);
        if (in && run < 0) run = i;
        if (!in && run >= 0) {
            out.push_back(Span{j, run, i});
            run = -1;
        }
    }
    if (run >= 0) out.push_back(Span{j, run, to});
}

} // namespace

std::vector<Span> arc_spans(int x, int y, int width, int height, int angle1, int angle2,
                            ArcShape shape, int line_width, const RECT& bounds) {
    std::vector<Span> out;
    if (angle2 == 0 || width < 0 || height < 0) return out;
    const bool outline = shape == ArcShape::outline;
    const int lw = outline ? std::max(line_width, 1) : 0;
    // Outlines are the band lw wide around the ellipse; fills the ellipse itself.
    const Ellipse2 outer{int64_t(width) + lw, int64_t(height) + lw};
    const Ellipse2 inner{int64_t(width) - lw, int64_t(height) - lw};
    const AngleRange range = angle_range(angle1, angle2);
    // Doubled coordinates of pixel centres relative to the centre (x + width/2, y + height/2).
    auto X_of = [&](int i) { return 2 * int64_t(i) - 2 * int64_t(x) - width; };
    auto Y_of = [&](int j) { return 2 * int64_t(j) - 2 * int64_t(y) - height; };
    // The chord keeps the side of the line between the end points on which the arc lies.
    const double a1 = double(range.start) / 64.0 * kPi / 180.0;
    const double a2 = double(range.start + range.extent) / 64.0 * kPi / 180.0;
    const double sx = std::cos(a1) * width, sy = -std::sin(a1) * height;
    const double ex = std::cos(a2) * width, ey = -std::sin(a2) * height;
    const double mid = (a1 + a2) / 2;
    auto side = [&](double px, double py) { return (ex - sx) * (py - sy) - (ey - sy) * (px - sx); };
    const double arc_side = side(std::cos(mid) * width, -std::sin(mid) * height);

    const double half = (double(height) + lw) / 2 + 1;
    const POINT rows =
        clamp_rows(double(y) + height / 2.0 - half, double(y) + height / 2.0 + half + 2, bounds);
    for (int j = rows.x; j < rows.y; ++j) {
        const int64_t Y = Y_of(j);
        const double reach = outer.half_row(Y);
        if (reach < 0) continue;
        const double from = std::floor((2.0 * x + width - reach) / 2.0) - 1;
        const double to = std::ceil((2.0 * x + width + reach) / 2.0) + 2;
        add_runs(out, j, from, to, bounds, [&](int i) {
            const int64_t X = X_of(i);
            if (!outer.contains(X, Y)) return false;
            if (outline && inner.contains(X, Y)) return false;
            const double px = double(X) + kRight, py = double(Y) + kBelow;
            if (shape == ArcShape::chord && !range.full) return side(px, py) * arc_side > 0;
            return range.contains(px, py, width, height);
        });
    }
    return out;
}

std::vector<Span> thin_arc_spans(int x, int y, int width, int height, int angle1, int angle2,
                                 const RECT& bounds) {
    std::vector<Span> out;
    if (angle2 == 0 || width < 0 || height < 0) return out;
    // X's thin arc: along each flat stretch of the ellipse (slope below 1) the pixel nearest to
    // the curve in every column, along each steep stretch the nearest in every row; both end
    // points belong to it.
    const double a = width / 2.0, b = height / 2.0, cx = x + a, cy = y + b;
    const AngleRange range = angle_range(angle1, angle2);
    const double turn = std::max(std::hypot(a, b), 1e-9);
    std::vector<POINT> points;
    auto add = [&](double px, double py) {
        const LONG i = LONG(std::lround(px)), j = LONG(std::lround(py));
        if (i < bounds.left || i >= bounds.right || j < bounds.top || j >= bounds.bottom) return;
        // The skewed angle of the curve point itself, ends included.
        if (!range.contains(px - cx, py - cy, width, height, 1e-6)) return;
        points.push_back(POINT{i, j});
    };
    const double flat = a * a / turn, steep = b * b / turn;
    for (int i = int(std::ceil(cx - flat)); i <= int(std::floor(cx + flat)); ++i) {
        const double t = a > 0 ? 1 - (i - cx) * (i - cx) / (a * a) : 0;
        const double dy = b * std::sqrt(std::max(t, 0.0));
        add(i, cy - dy);
        add(i, cy + dy);
    }
    for (int j = int(std::ceil(cy - steep)); j <= int(std::floor(cy + steep)); ++j) {
        const double t = b > 0 ? 1 - (j - cy) * (j - cy) / (b * b) : 0;
        const double dx = a * std::sqrt(std::max(t, 0.0));
        add(cx - dx, j);
        add(cx + dx, j);
    }
    std::sort(points.begin(), points.end(),
              [](const POINT& p, const POINT& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
    for (const POINT& p : points)
        if (out.empty() || out.back().y != p.y || out.back().x1 < p.x)
            out.push_back(Span{int(p.y), int(p.x), int(p.x) + 1});
        else
            out.back().x1 = std::max(out.back().x1, int(p.x) + 1);
    return out;
}

std::vector<Span> wide_line_spans(int x1, int y1, int x2, int y2, int line_width, bool projecting,
                                  const RECT& bounds) {
    std::vector<Span> out;
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const double length = std::hypot(dx, dy);
    if (length == 0 || line_width < 1) return out;
    // The rectangle around the segment: along (ux, uy) from 0 to length (longer by half the
    // width at each end with projecting caps), across (-uy, ux) within half the width.
    const double ux = dx / length, uy = dy / length, half = line_width / 2.0;
    const double lo = projecting ? -half : 0, hi = projecting ? length + half : length;
    auto inside = [&](double px, double py) {
        const double along = (px - x1) * ux + (py - y1) * uy;
        const double across = -(px - x1) * uy + (py - y1) * ux;
        return along > lo && along < hi && across > -half && across < half;
    };
    const double reach = 2 * half + 1; // beyond the end points, corners included
    const POINT rows = clamp_rows(std::floor(std::min(y1, y2) - reach),
                                  std::ceil(std::max(y1, y2) + reach) + 1, bounds);
    for (int j = rows.x; j < rows.y; ++j) {
        // The row's stretch of the rectangle: each pair of sides bounds x where it is not
        // parallel to the row; the pixels near it are then tested one by one.
        double from = std::min(x1, x2) - reach, to = std::max(x1, x2) + reach;
        const double dj = j + kBelow - y1;
        auto bound = [&](double slope, double offset, double low, double high) {
            if (slope == 0) return;
            double a = (low - offset) / slope + x1, b = (high - offset) / slope + x1;
            if (a > b) std::swap(a, b);
            from = std::max(from, a);
            to = std::min(to, b);
        };
        bound(ux, dj * uy, lo, hi);
        bound(-uy, dj * ux, -half, half);
        if (from > to) continue;
        add_runs(out, j, std::floor(from) - 1, std::ceil(to) + 2, bounds,
                 [&](int i) { return inside(i + kRight, j + kBelow); });
    }
    return out;
}
