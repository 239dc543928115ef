// Client-side images. Drawables already hold 32-bit pixels in memory, so reading and unclipped
// writing are plain copies; only a clipped write goes through GDI, for the GC's clip region.
#include "x11_win32_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0x00FF00;
constexpr unsigned long kBlueMask = 0x0000FF;

XImage* new_image(unsigned width, unsigned height, int format) {
    auto* image = new XImage{};
    image->width = int(width);
    image->height = int(height);
    image->format = format;
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    image->bitmap_unit = 32;
    image->red_mask = kRedMask;
    image->green_mask = kGreenMask;
    image->blue_mask = kBlueMask;
    return image;
}

bool inside(const XImage* image, int x, int y) {
    return image && image->data && x >= 0 && y >= 0 && x < image->width && y < image->height;
}

uint32_t* word_at(XImage* image, int x, int y) {
    return reinterpret_cast<uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line) +
                                       size_t(x) * 4);
}

unsigned char* byte_at(XImage* image, int x, int y) {
    return reinterpret_cast<unsigned char*>(image->data) +
           size_t(y) * size_t(image->bytes_per_line) + size_t(x / 8);
}

// The drawable's pixel at (x, y), or null outside its bitmap.
uint32_t* pixel_in(DrawableImpl& record, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= record.width || y >= record.height) return nullptr;
    return record.bits + y * record.width + x;
}

} // namespace

XImage* XCreateImage(Display*, Visual*, unsigned int depth, int format, int offset, char* data,
                     unsigned int width, unsigned int height, int bitmap_pad, int bytes_per_line) {
    XImage* image = new_image(width, height, format);
    image->xoffset = offset;
    image->data = data;
    image->bitmap_pad = bitmap_pad ? bitmap_pad : 32;
    image->depth = int(depth);
    const bool one_bit = depth < 2;
    image->bits_per_pixel = one_bit ? 1 : 32;
    image->bytes_per_line =
        bytes_per_line ? bytes_per_line : int(one_bit ? (width + 7) / 8 : width * 4);
    return image;
}

int XDestroyImage(XImage* ximage) {
    if (!ximage) return 0;
    std::free(ximage->data);
    delete ximage;
    return 1;
}

unsigned long XGetPixel(XImage* ximage, int x, int y) {
    if (!inside(ximage, x, y)) return 0;
    if (ximage->bits_per_pixel == 1) return (*byte_at(ximage, x, y) >> (x % 8)) & 1u;
    uint32_t word;
    std::memcpy(&word, word_at(ximage, x, y), 4); // rows need not be word-aligned
    return word & 0xFFFFFF;
}

int XPutPixel(XImage* ximage, int x, int y, unsigned long pixel) {
    if (!inside(ximage, x, y)) return 0;
    if (ximage->bits_per_pixel == 1) {
        const auto bit = static_cast<unsigned char>(1u << (x % 8));
        unsigned char* byte = byte_at(ximage, x, y);
        *byte = pixel ? (*byte | bit) : (*byte & ~bit);
        return 1;
    }
    const auto word = uint32_t(pixel);
    std::memcpy(word_at(ximage, x, y), &word, 4);
    return 1;
}

XImage* XGetImage(Display*, Drawable d, int x, int y, unsigned int width, unsigned int height,
                  unsigned long, int format) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(d);
    if (!record || !record->bits) return nullptr;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    auto* buffer = static_cast<uint32_t*>(std::malloc(bytes ? bytes : 1));
    if (!buffer) return nullptr;
    XImage* image = new_image(width, height, format);
    image->data = reinterpret_cast<char*>(buffer);
    image->bitmap_pad = 32;
    image->depth = 32;
    image->bits_per_pixel = 32;
    image->bytes_per_line = int(width * 4);
    uint32_t* out = buffer;
    for (unsigned j = 0; j < height; ++j)
        for (unsigned i = 0; i < width; ++i) {
            const uint32_t* source = pixel_in(*record, int64_t(x) + i, int64_t(y) + j);
            *out++ = source ? *source : 0; // outside the drawable reads as 0
        }
    return image;
}

int XPutImage(Display*, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(d);
    if (!record || !record->bits || !image || !image->data) return 0;
    const _XGC* state = gc ? gc : (g_display ? g_display->default_gc : nullptr);
    auto source = [&](unsigned m, unsigned r) {
        const int64_t sx = int64_t(src_x) + m;
        const int64_t sy = int64_t(src_y) + r;
        return sx > INT32_MAX || sy > INT32_MAX ? 0 : uint32_t(XGetPixel(image, int(sx), int(sy)));
    };
    if (!state || (state->clip_mask == 0 && !state->has_clip_rects)) {
        // Unclipped: the GC's function and colours play no part.
        for (unsigned r = 0; r < height; ++r)
            for (unsigned m = 0; m < width; ++m)
                if (uint32_t* target = pixel_in(*record, int64_t(dest_x) + m, int64_t(dest_y) + r))
                    *target = source(m, r);
        return 1;
    }
    DrawableImpl scratch;
    if (!make_dib(scratch, int(width), int(height))) return 0;
    for (unsigned r = 0; r < height; ++r)
        for (unsigned m = 0; m < width; ++m)
            scratch.bits[size_t(r) * width + m] = source(m, r);
    {
        Applied applied; // selects the GC's clip region on the drawable
        apply_gc(applied, *record, *state, false);
        BitBlt(record->dc, dest_x, dest_y, int(width), int(height), scratch.dc, 0, 0, SRCCOPY);
    }
    free_dib(scratch);
    return 1;
}
