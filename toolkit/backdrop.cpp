#include "toolkit/backdrop.h"

#include <algorithm>

namespace xf {
namespace {

// The rectangle held to the drawable; false when nothing of it is inside.
struct Span {
    int x0, y0, x1, y1;
};
bool clip(const Backdrop& b, int x, int y, int w, int h, Span& s) {
    s.x0 = std::max(x, 0);
    s.y0 = std::max(y, 0);
    s.x1 = static_cast<int>(std::min<long long>(static_cast<long long>(x) + w, b.width));
    s.y1 = static_cast<int>(std::min<long long>(static_cast<long long>(y) + h, b.height));
    return s.x0 < s.x1 && s.y0 < s.y1;
}

// Sets every word of the rectangle to value.
void set(Drawable d, int x, int y, int w, int h, uint32_t value) {
    Backdrop& b = backdrop();
    Span s;
    if (d == 0 || d != b.drawable || !clip(b, x, y, w, h, s)) return;
    for (int r = s.y0; r < s.y1; ++r) {
        uint32_t* row = b.pixels.data() + static_cast<size_t>(r) * b.width;
        std::fill(row + s.x0, row + s.x1, value);
    }
}

} // namespace

Backdrop& backdrop() {
    static Backdrop record;
    return record;
}

void backdrop_begin(Display* display, Drawable d, int width, int height) {
    Backdrop& b = backdrop();
    b.display = display;
    b.drawable = width > 0 && height > 0 ? d : 0;
    b.width = b.drawable ? width : 0;
    b.height = b.drawable ? height : 0;
    b.pixels.assign(static_cast<size_t>(b.width) * b.height, 0);
}

bool backdrop_tracks(Display* display, Drawable d) {
    const Backdrop& b = backdrop();
    return d != 0 && b.drawable == d && b.display == display;
}

void backdrop_fill(Drawable d, int x, int y, int w, int h, unsigned long pixel) {
    set(d, x, y, w, h, (static_cast<uint32_t>(pixel) & 0xFFFFFF) | kKnown);
}

void backdrop_outline(Drawable d, int x, int y, int w, int h, unsigned long pixel) {
    if (w < 0 || h < 0) { // no outline this record can follow: nothing is known any more
        if (backdrop().drawable == d) backdrop_begin(backdrop().display, 0, 0, 0);
        return;
    }
    backdrop_fill(d, x, y, w + 1, 1, pixel);
    backdrop_fill(d, x, y + h, w + 1, 1, pixel);
    backdrop_fill(d, x, y, 1, h + 1, pixel);
    backdrop_fill(d, x + w, y, 1, h + 1, pixel);
}

void backdrop_forget(Drawable d, int x, int y, int w, int h) {
    set(d, x, y, w, h, 0);
}

bool backdrop_read(Drawable d, int x, int y, int w, int h, std::vector<uint32_t>& out) {
    const Backdrop& b = backdrop();
    if (d == 0 || d != b.drawable || w <= 0 || h <= 0) return false;
    out.assign(static_cast<size_t>(w) * h, 0);
    Span s;
    if (!clip(b, x, y, w, h, s)) return true;
    for (int r = s.y0; r < s.y1; ++r) {
        const uint32_t* row = b.pixels.data() + static_cast<size_t>(r) * b.width;
        uint32_t* dst = out.data() + static_cast<size_t>(r - y) * w;
        for (int c = s.x0; c < s.x1; ++c) {
            if (!(row[c] & kKnown)) return false;
            dst[c - x] = row[c] & 0xFFFFFF;
        }
    }
    return true;
}

void backdrop_write(Drawable d, int x, int y, int w, int h, const uint32_t* pixels) {
    Backdrop& b = backdrop();
    Span s;
    if (d == 0 || d != b.drawable || !clip(b, x, y, w, h, s)) return;
    for (int r = s.y0; r < s.y1; ++r) {
        uint32_t* row = b.pixels.data() + static_cast<size_t>(r) * b.width;
        const uint32_t* src = pixels + static_cast<size_t>(r - y) * w;
        for (int c = s.x0; c < s.x1; ++c)
            row[c] = (src[c - x] & 0xFFFFFF) | kKnown;
    }
}

} // namespace xf
