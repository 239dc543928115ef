#include "toolkit/card_pixmap.h"

#include <X11/Xutil.h>

namespace xf {
namespace {

struct Entry {
    uint64_t hash;
    int width;
    int height;
    std::vector<uint32_t> pixels;
    Pixmap pixmap;
};

// The pixmaps of one display, and the GC that copies them: without graphics exposures, as
// a copy from a pixmap never misses a part and needs no report.
struct Pixmaps {
    Display* display = nullptr;
    GC gc = nullptr;
    std::vector<Entry> entries;
};

Pixmaps& pixmaps() {
    static Pixmaps record;
    return record;
}

uint64_t hash_of(const std::vector<uint32_t>& pixels, int w, int h) {
    uint64_t hash = 1469598103934665603ull;
    auto step = [&hash](uint64_t x) { hash = (hash ^ x) * 1099511628211ull; };
    step(static_cast<uint64_t>(w));
    step(static_cast<uint64_t>(h));
    for (uint32_t p : pixels)
        step(p);
    return hash;
}

// The record for display. Another display's pixmaps are dropped unfreed: that connection
// may be closed, and its resources went with it.
Pixmaps& pixmaps_of(Display* display, Drawable d) {
    Pixmaps& p = pixmaps();
    if (p.display != display) {
        p = Pixmaps{};
        p.display = display;
    }
    if (!p.gc) {
        XGCValues values;
        values.graphics_exposures = False;
        p.gc = XCreateGC(display, d, GCGraphicsExposures, &values);
    }
    return p;
}

} // namespace

bool put_pixels(Display* display, Drawable d, GC gc, const uint32_t* pixels, int w, int h, int x,
                int y) {
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(
        display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
        reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), w, h, 32, 0);
    if (!image) return false;
    image->byte_order = LSBFirst;
    XPutImage(display, d, gc, image, 0, 0, x, y, w, h);
    image->data = nullptr; // the buffer stays with the caller
    XDestroyImage(image);
    return true;
}

bool put_composed(Display* display, Drawable d, int x, int y, int w, int h,
                  const std::vector<uint32_t>& pixels) {
    Pixmaps& p = pixmaps_of(display, d);
    if (!p.gc) return false;
    const uint64_t hash = hash_of(pixels, w, h);
    const Entry* found = nullptr;
    for (const Entry& e : p.entries)
        if (e.hash == hash && e.width == w && e.height == h && e.pixels == pixels) found = &e;
    if (!found) {
        if (p.entries.size() >= kCardPixmapsMax) {
            for (const Entry& e : p.entries)
                XFreePixmap(display, e.pixmap);
            p.entries.clear();
        }
        const int screen = DefaultScreen(display);
        const Pixmap pixmap =
            XCreatePixmap(display, d, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          static_cast<unsigned>(DefaultDepth(display, screen)));
        if (!pixmap) return false;
        if (!put_pixels(display, pixmap, p.gc, pixels.data(), w, h, 0, 0)) {
            XFreePixmap(display, pixmap);
            return false;
        }
        ++card_pixmap_puts();
        p.entries.push_back({hash, w, h, pixels, pixmap});
        found = &p.entries.back();
    }
    ++card_pixmap_copies();
    XCopyArea(display, found->pixmap, d, p.gc, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h), x, y);
    return true;
}

void drop_card_pixmaps(Display* display) {
    Pixmaps& p = pixmaps();
    if (p.display != display) return;
    for (const Entry& e : p.entries)
        XFreePixmap(display, e.pixmap);
    if (p.gc) XFreeGC(display, p.gc);
    p = Pixmaps{};
}

size_t card_pixmap_count() {
    return pixmaps().entries.size();
}

int& card_pixmap_puts() {
    static int n = 0;
    return n;
}

int& card_pixmap_copies() {
    static int n = 0;
    return n;
}

} // namespace xf
