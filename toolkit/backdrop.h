#pragma once
// What the toolkit knows one drawable shows: the flat fills it was told of and the cards it
// put there since the last backdrop_begin. A card whose every pixel lies over known ones is
// composed here, so the drawable need not be read back (a round trip and its whole area each
// way on a remote display). Whoever draws anything else over a known area forgets it.
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace xf {

struct Backdrop {
    Display* display = nullptr;
    Drawable drawable = 0; // 0: nothing is known
    int width = 0;
    int height = 0;
    // One word a pixel: the pixel value in the low 24 bits, kKnown set where it is known.
    std::vector<uint32_t> pixels;
};
constexpr uint32_t kKnown = 1u << 24;

Backdrop& backdrop();

// From now on nothing of d, a drawable of width x height, is known; d 0 turns the record off.
void backdrop_begin(Display* display, Drawable d, int width, int height);
// Whether the record speaks of d on display.
bool backdrop_tracks(Display* display, Drawable d);
// d shows pixel over the rectangle (as XFillRectangle or XClearArea with a width and height).
void backdrop_fill(Drawable d, int x, int y, int w, int h, unsigned long pixel);
// d shows the outline XDrawRectangle(x, y, w, h) draws with a line width of 1.
void backdrop_outline(Drawable d, int x, int y, int w, int h, unsigned long pixel);
// Something else was drawn over the rectangle.
void backdrop_forget(Drawable d, int x, int y, int w, int h);
// The pixels of the rectangle, w a row, when every one of them inside the drawable is known
// (those outside it are never shown and read as 0); false otherwise.
bool backdrop_read(Drawable d, int x, int y, int w, int h, std::vector<uint32_t>& out);
// d now shows these pixels (w a row, 0x00RRGGBB) over the rectangle.
void backdrop_write(Drawable d, int x, int y, int w, int h, const uint32_t* pixels);

} // namespace xf
