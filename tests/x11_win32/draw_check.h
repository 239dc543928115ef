// Reading drawing results back from a drawable's backing bitmap.
#pragma once

#include "x11_win32/layer_fixture.h"

#include <algorithm>
#include <climits>
#include <ostream>

// The pixels of one colour: their bounding box (inclusive) and how many there are. An expected
// count of kAnyCount leaves the number to the platform's rasteriser and compares the box only.
constexpr int kAnyCount = -1;

struct Painted {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    int count = 0;
    bool operator==(const Painted& o) const {
        const bool any = count == kAnyCount || o.count == kAnyCount;
        if (!any && count != o.count) return false;
        if (!any && count == 0) return true;
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Painted& p) {
    if (p.count == 0) return out << "nothing";
    if (p.count == kAnyCount)
        out << "any number of";
    else
        out << p.count;
    return out << " pixels in x " << p.left << ".." << p.right << ", y " << p.top << ".."
               << p.bottom;
}

inline Painted box(int left, int top, int right, int bottom, int count = kAnyCount) {
    return Painted{left, top, right, bottom, count};
}

constexpr Painted kNothing{};

// The pixels for which keep(pixel) holds; the unused top byte is ignored.
template <class Keep> Painted painted_if(Drawable d, Keep keep) {
    const DrawableImpl* record = lookup(d);
    Painted p;
    for (int y = 0; y < record->height; ++y)
        for (int x = 0; x < record->width; ++x)
            if (keep(record->bits[y * record->width + x] & 0xFFFFFF)) {
                p.left = std::min(p.left, x);
                p.right = std::max(p.right, x);
                p.top = std::min(p.top, y);
                p.bottom = std::max(p.bottom, y);
                ++p.count;
            }
    return p;
}

inline Painted painted(Drawable d, uint32_t colour) {
    return painted_if(d, [colour](uint32_t pixel) { return pixel == colour; });
}

// Everything that is neither of two colours: anti-aliased text included.
inline Painted painted_except(Drawable d, uint32_t a, uint32_t b) {
    return painted_if(d, [a, b](uint32_t pixel) { return pixel != a && pixel != b; });
}
