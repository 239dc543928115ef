// Colours on the TrueColor visual, and client-side images to and from backing bitmaps.
#include "x11_win32/draw_check.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

TEST(Color, AllocColorKeepsTheHighByteOfEachChannel) {
    struct Row {
        unsigned short red, green, blue;
        unsigned long pixel;
    };
    const Row rows[] = {
        {0x12FF, 0x3400, 0xFFFF, 0x1234FF},
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFF},
        {0x0000, 0x0000, 0x0000, 0x000000},
        {0x00FF, 0x0100, 0x80FF, 0x000180},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.pixel));
        XColor color{};
        color.red = row.red;
        color.green = row.green;
        color.blue = row.blue;
        color.pixel = 0xDEAD;
        EXPECT_EQ(XAllocColor(nullptr, 1, &color), 1);
        EXPECT_EQ(color.pixel, row.pixel);
        EXPECT_EQ(color.red, row.red) << "channels stay as given";
        EXPECT_EQ(color.green, row.green);
        EXPECT_EQ(color.blue, row.blue);
    }
    EXPECT_EQ(XAllocColor(nullptr, 1, nullptr), 0);
}

TEST(Color, QueryColorWidensEachByteBy257) {
    XColor color{};
    color.pixel = 0x1234FF;
    EXPECT_EQ(XQueryColor(nullptr, 1, &color), 1);
    EXPECT_EQ(color.red, 0x1212);
    EXPECT_EQ(color.green, 0x3434);
    EXPECT_EQ(color.blue, 0xFFFF);
    EXPECT_EQ(color.pixel, 0x1234FFu);
    color.pixel = 0;
    XAllocColor(nullptr, 1, &color);
    EXPECT_EQ(color.pixel, 0x1234FFu) << "the round trip gives the pixel back";
    EXPECT_EQ(XQueryColor(nullptr, 1, nullptr), 0);
}

TEST(Color, NamedColorsAreTwelveExactNames) {
    struct Row {
        const char* name;
        Status ret;
        unsigned long pixel;
    };
    const Row rows[] = {
        {"black", 1, 0x000000},  {"white", 1, 0xFFFFFF},
        {"red", 1, 0xFF0000},    {"green", 1, 0x00FF00},
        {"blue", 1, 0x0000FF},   {"yellow", 1, 0xFFFF00},
        {"cyan", 1, 0x00FFFF},   {"magenta", 1, 0xFF00FF},
        {"gray", 1, 0x808080},   {"grey", 1, 0x808080},
        {"orange", 1, 0xFFA500}, {"purple", 1, 0x800080},
        {"Red", 0, 0},           {"#ff0000", 0, 0},
        {"rgb:ff/00/00", 0, 0},  {"", 0, 0},
        {nullptr, 0, 0},         {"red ", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        XColor screen{0x777, 1, 2, 3, 0, 0};
        XColor exact = screen;
        EXPECT_EQ(XAllocNamedColor(nullptr, 1, row.name, &screen, &exact), row.ret);
        for (const XColor* c : {&screen, &exact}) {
            EXPECT_EQ(c->pixel, row.pixel);
            EXPECT_EQ(c->red, ((row.pixel >> 16) & 0xFF) * 257);
            EXPECT_EQ(c->green, ((row.pixel >> 8) & 0xFF) * 257);
            EXPECT_EQ(c->blue, (row.pixel & 0xFF) * 257);
        }
    }
    XColor only{};
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, "grey", nullptr, &only), 1);
    EXPECT_EQ(only.pixel, 0x808080u);
    EXPECT_EQ(only.red, 0x8080);
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, "gray", &only, nullptr), 1);
    EXPECT_EQ(only.green, 0x8080);
}

TEST(Image, CreateImageLayouts) {
    struct Row {
        const char* name;
        unsigned depth;
        unsigned width;
        int bitmap_pad;
        int bytes_per_line;
        int want_pad, want_bytes_per_line, want_bits_per_pixel;
    };
    const Row rows[] = {
        {"1-bit, rows of whole bytes", 1, 10, 0, 0, 32, 2, 1},
        {"depth 0 counts as 1-bit", 0, 9, 8, 0, 8, 2, 1},
        {"24-bit is stored in words", 24, 10, 0, 0, 32, 40, 32},
        {"32-bit", 32, 3, 0, 0, 32, 12, 32},
        {"given stride", 32, 3, 16, 64, 16, 64, 32},
        {"depth 2 is word-sized", 2, 5, 0, 0, 32, 20, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XImage* image = XCreateImage(nullptr, nullptr, row.depth, ZPixmap, 3, nullptr, row.width, 7,
                                     row.bitmap_pad, row.bytes_per_line);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, int(row.width));
        EXPECT_EQ(image->height, 7);
        EXPECT_EQ(image->xoffset, 3);
        EXPECT_EQ(image->format, ZPixmap);
        EXPECT_EQ(image->data, nullptr);
        EXPECT_EQ(image->byte_order, LSBFirst);
        EXPECT_EQ(image->bitmap_bit_order, LSBFirst);
        EXPECT_EQ(image->bitmap_unit, 32);
        EXPECT_EQ(image->bitmap_pad, row.want_pad);
        EXPECT_EQ(image->depth, int(row.depth));
        EXPECT_EQ(image->bytes_per_line, row.want_bytes_per_line);
        EXPECT_EQ(image->bits_per_pixel, row.want_bits_per_pixel);
        EXPECT_EQ(image->red_mask, 0xFF0000u);
        EXPECT_EQ(image->green_mask, 0x00FF00u);
        EXPECT_EQ(image->blue_mask, 0x0000FFu);
        EXPECT_EQ(image->obdata, nullptr);
        EXPECT_EQ(image->f.get_pixel, nullptr);
        EXPECT_EQ(XDestroyImage(image), 1) << "a null data pointer releases only the record";
    }
    EXPECT_EQ(XDestroyImage(nullptr), 0);
}

// A caller-owned image over malloc'ed memory, released with XDestroyImage.
XImage* image_of(unsigned depth, int width, int height) {
    const int stride = depth < 2 ? (width + 7) / 8 : width * 4;
    char* data = static_cast<char*>(std::calloc(size_t(stride) * size_t(height), 1));
    return XCreateImage(nullptr, nullptr, depth, ZPixmap, 0, data, unsigned(width),
                        unsigned(height), 32, 0);
}

TEST(Image, PixelsOfOneBitAndThirtyTwoBitImages) {
    XImage* bits = image_of(1, 10, 2);
    XImage* words = image_of(32, 3, 2);
    struct Row {
        const char* name;
        XImage* image;
        int x, y;
        unsigned long put;
        int put_ret;
        unsigned long get;
    };
    const Row rows[] = {
        {"a 1-bit pixel of 5 sets the bit", bits, 9, 1, 5, 1, 1},
        {"a 1-bit pixel of 0 clears it", bits, 9, 1, 0, 1, 0},
        {"1-bit, first pixel", bits, 0, 0, 1, 1, 1},
        {"1-bit, outside", bits, 10, 0, 1, 0, 0},
        {"32-bit colour", words, 2, 1, 0x123456, 1, 0x123456},
        {"32-bit: the top byte is stored, not read", words, 1, 0, 0xFF654321, 1, 0x654321},
        {"32-bit, outside", words, 3, 0, 1, 0, 0},
        {"negative position", words, -1, 0, 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XPutPixel(row.image, row.x, row.y, row.put), row.put_ret);
        EXPECT_EQ(XGetPixel(row.image, row.x, row.y), row.get);
    }
    const auto* b = reinterpret_cast<unsigned char*>(bits->data);
    EXPECT_EQ(b[0], 0x01) << "pixel (0, 0) is bit 0 of byte 0";
    EXPECT_EQ(b[2 + 1], 0x00) << "row 1 begins at byte 2; pixel 9 is bit 1 of its second byte";
    uint32_t word;
    std::memcpy(&word, words->data + 4, 4);
    EXPECT_EQ(word, 0xFF654321u);
    std::memcpy(&word, words->data + 12 + 8, 4);
    EXPECT_EQ(word, 0x123456u) << "row 1 starts after 3 words";
    XPutPixel(bits, 9, 1, 1);
    EXPECT_EQ(b[3], 0x02);
    EXPECT_EQ(XGetPixel(nullptr, 0, 0), 0u);
    EXPECT_EQ(XPutPixel(nullptr, 0, 0, 1), 0);
    XDestroyImage(bits);
    XDestroyImage(words);
}

class ImageTest : public LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        w = make_window(8, 6, 0x00AA00);
        reset();
    }
    // The window shows pattern() again and gc is a new default GC.
    void reset() {
        DrawableImpl& record = *lookup(w);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                record.bits[y * 8 + x] = pattern(x, y);
        gc = XCreateGC(dpy, w, 0, nullptr);
    }
    static uint32_t pattern(int x, int y) {
        return 0x100000u * uint32_t(y) + 0x101u * uint32_t(x) + 1;
    }
    Window w = 0;
    GC gc = nullptr;
};

TEST_F(ImageTest, GetImageCopiesARectangleAndZeroesWhatLiesOutside) {
    lookup(w)->bits[0] |= 0xFF000000; // a stored top byte is copied, then dropped by XGetPixel
    struct Row {
        const char* name;
        int x, y;
        unsigned width, height;
    };
    const Row rows[] = {
        {"at (-2, -2)", -2, -2, 4, 4},
        {"whole window", 0, 0, 8, 6},
        {"over the bottom-right corner", 6, 4, 5, 5},
        {"entirely outside", 20, 20, 2, 2},
        {"one pixel", 3, 2, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XImage* image = XGetImage(dpy, w, row.x, row.y, row.width, row.height, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, int(row.width));
        EXPECT_EQ(image->height, int(row.height));
        EXPECT_EQ(image->xoffset, 0);
        EXPECT_EQ(image->format, ZPixmap);
        EXPECT_EQ(image->depth, 32);
        EXPECT_EQ(image->bits_per_pixel, 32);
        EXPECT_EQ(image->bytes_per_line, int(row.width * 4));
        EXPECT_EQ(image->bitmap_pad, 32);
        for (int j = 0; j < int(row.height); ++j)
            for (int i = 0; i < int(row.width); ++i) {
                const int x = row.x + i, y = row.y + j;
                const bool inside = x >= 0 && y >= 0 && x < 8 && y < 6;
                EXPECT_EQ(XGetPixel(image, i, j), inside ? pattern(x, y) : 0u)
                    << "image pixel " << i << "," << j;
            }
        EXPECT_EQ(XGetPixel(image, int(row.width), 0), 0u);
        XDestroyImage(image);
    }
    XImage* corner = XGetImage(dpy, w, 0, 0, 1, 1, AllPlanes, ZPixmap);
    uint32_t word;
    std::memcpy(&word, corner->data, 4);
    EXPECT_EQ(word, pattern(0, 0) | 0xFF000000) << "the data is the pixel as stored";
    XDestroyImage(corner);
    const Pixmap freed = XCreatePixmap(dpy, w, 4, 4, 32);
    XFreePixmap(dpy, freed);
    EXPECT_EQ(XGetImage(dpy, freed, 0, 0, 2, 2, AllPlanes, ZPixmap), nullptr);
    EXPECT_EQ(XGetImage(dpy, 999, 0, 0, 2, 2, AllPlanes, ZPixmap), nullptr);
}

// XPutImage of a 3 x 2 image: unclipped writes are exact whatever the GC says; a clipped write
// changes only what the clip shows.
TEST_F(ImageTest, PutImageWritesExactlyOrThroughTheClip) {
    XImage* image = image_of(32, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            XPutPixel(image, x, y, 0xAB000000u | uint32_t(0x111111 * (y * 3 + x + 1)));
    XRectangle clip{0, 0, 1, 1};
    struct Row {
        const char* name;
        std::function<void(GC)> setup;
        int src_x, src_y, dest_x, dest_y;
        unsigned width, height;
        std::function<bool(int, int)> visible; // destination pixels the write may change
    };
    const auto all = [](int, int) { return true; };
    const Row rows[] = {
        {"copy", [](GC) {}, 0, 0, 2, 1, 3, 2, all},
        {"xor plays no part", [&](GC g) { XSetFunction(dpy, g, GXxor); }, 0, 0, 2, 1, 3, 2, all},
        {"foreground plays no part", [&](GC g) { XSetForeground(dpy, g, 0xFFFFFF); }, 0, 0, 2, 1, 3,
         2, all},
        {"partly off the window", [](GC) {}, 0, 0, 6, -1, 3, 2, all},
        {"beyond the image reads 0", [](GC) {}, 1, 1, 0, 0, 3, 2, all},
        {"clip rectangle", [&](GC g) { XSetClipRectangles(dpy, g, 3, 2, &clip, 1, Unsorted); }, 0,
         0, 2, 1, 3, 2, [](int x, int y) { return x == 3 && y == 2; }},
        {"clip rectangle under xor",
         [&](GC g) {
             XSetFunction(dpy, g, GXxor);
             XSetClipRectangles(dpy, g, 3, 2, &clip, 1, Unsorted);
         },
         0, 0, 2, 1, 3, 2, [](int x, int y) { return x == 3 && y == 2; }},
        {"empty clip list", [&](GC g) { XSetClipRectangles(dpy, g, 0, 0, nullptr, 0, Unsorted); },
         0, 0, 2, 1, 3, 2, [](int, int) { return false; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        row.setup(gc);
        EXPECT_EQ(XPutImage(dpy, w, gc, image, row.src_x, row.src_y, row.dest_x, row.dest_y,
                            row.width, row.height),
                  1);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const int m = x - row.dest_x, r = y - row.dest_y;
                const bool written = m >= 0 && r >= 0 && m < int(row.width) &&
                                     r < int(row.height) && row.visible(x, y);
                const uint32_t want = written
                                          ? uint32_t(XGetPixel(image, row.src_x + m, row.src_y + r))
                                          : pattern(x, y);
                // The whole word: written pixels lose the top byte the image words had.
                EXPECT_EQ(pixel(w, x, y), want) << "at " << x << "," << y;
            }
    }
    EXPECT_EQ(XPutImage(dpy, w, gc, nullptr, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(XPutImage(dpy, 999, gc, image, 0, 0, 0, 0, 1, 1), 0);
    XDestroyImage(image);
}

// 1-bit images arrive as the values 0 and 1, without colour mapping.
TEST_F(ImageTest, PutImageOfABitmapStoresZeroAndOne) {
    XImage* bits = image_of(1, 4, 1);
    XPutPixel(bits, 1, 0, 1);
    XPutPixel(bits, 3, 0, 1);
    EXPECT_EQ(XPutImage(dpy, w, nullptr, bits, 0, 0, 0, 0, 4, 1), 1);
    EXPECT_EQ(pixel(w, 0, 0), 0u);
    EXPECT_EQ(pixel(w, 1, 0), 1u);
    EXPECT_EQ(pixel(w, 2, 0), 0u);
    EXPECT_EQ(pixel(w, 3, 0), 1u);
    EXPECT_EQ(pixel(w, 4, 0), pattern(4, 0));
    XDestroyImage(bits);
}

} // namespace
