#pragma once
// Composed cards kept on the server: the pixels of a card drawn over known ones are sent once,
// into a pixmap, and from then on copied from it with XCopyArea (a few bytes, no round trip).
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xf {

// Puts a caller-owned buffer of 0x00RRGGBB words (little-endian, as on every host we build
// for) as a ZPixmap image at (x, y) of d; false when no image can be created.
bool put_pixels(Display* display, Drawable d, GC gc, const uint32_t* pixels, int w, int h, int x,
                int y);

// Shows the w x h pixels at (x, y) of d, copied from the pixmap that holds exactly these
// pixels, made on first need. False when no pixmap can be made.
bool put_composed(Display* display, Drawable d, int x, int y, int w, int h,
                  const std::vector<uint32_t>& pixels);

// Frees the pixmaps made on display; for a program that goes on after closing it.
void drop_card_pixmaps(Display* display);

// A cache holding this many pixmaps is emptied (and its pixmaps freed) before the next one.
constexpr size_t kCardPixmapsMax = 64;
// Pixmaps held, and how often one was made and one was copied.
size_t card_pixmap_count();
int& card_pixmap_puts();
int& card_pixmap_copies();

} // namespace xf
