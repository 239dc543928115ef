#include "framework/png.h"

#include <X11/Xutil.h>

#include <chrono>
#include <thread>
#include <vector>

#include "toolkit/x_error.h"

namespace {

// One colour channel of a TrueColor pixel: its bits, and the factor that takes their value
// to 0..255.
struct Channel {
    int shift = 0;
    unsigned long max = 0; // the mask shifted down
};

Channel channel_of(unsigned long mask) {
    Channel c;
    if (mask == 0) return c;
    while (!(mask & 1)) {
        mask >>= 1;
        ++c.shift;
    }
    c.max = mask;
    return c;
}

unsigned char to_8_bits(unsigned long px, const Channel& c) {
    if (c.max == 0) return 0;
    const unsigned long v = (px >> c.shift) & c.max;
    return static_cast<unsigned char>((v * 255 + c.max / 2) / c.max);
}

struct PixelFormat {
    Channel red, green, blue;
};

bool pixel_format(const Visual* visual, int depth, PixelFormat& f, std::string& err) {
    if (!visual || visual->c_class != TrueColor) {
        err = "cannot capture a window of depth " + std::to_string(depth) +
              " without a TrueColor visual";
        return false;
    }
    f = {channel_of(visual->red_mask), channel_of(visual->green_mask),
         channel_of(visual->blue_mask)};
    return true;
}

// XGetImage of a window that is not viewable or not wholly on the screen is an X error; in
// the service thread the reply can be read by the GUI thread's event loop instead, which
// Xlib does not survive. Such a window is refused before anything is read.
bool readable(Display* display, Window window, const XWindowAttributes& wa, std::string& err) {
    if (wa.map_state != IsViewable) {
        err = "XGetImage failed";
        return false;
    }
#ifdef _WIN32
    // The Win32 layer keeps every pixel of a window in memory, on screen or not.
    (void)display;
    (void)window;
#else
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(display, window, wa.root, 0, 0, &x, &y, &child)) {
        err = "XGetImage failed";
        return false;
    }
    const int sw = WidthOfScreen(wa.screen), sh = HeightOfScreen(wa.screen);
    if (x < 0 || y < 0 || x + wa.width > sw || y + wa.height > sh) {
        err = "window " + std::to_string(wa.width) + "x" + std::to_string(wa.height) + " at +" +
              std::to_string(x) + "+" + std::to_string(y) + " is not wholly on the " +
              std::to_string(sw) + "x" + std::to_string(sh) + " screen";
        return false;
    }
#endif
    return true;
}

} // namespace

bool qk_screenshot_window(Display* display, Window window, int width, int height,
                          const std::string& path, std::string& err) {
    // The window may still go away or be unmapped after the checks: a failed capture then.
    xf::trap_x_errors();
    XWindowAttributes wa;
    PixelFormat format;
    if (XGetWindowAttributes(display, window, &wa)) {
        width = wa.width;
        height = wa.height;
        if (!pixel_format(wa.visual, wa.depth, format, err)) return false;
        if (!readable(display, window, wa, err)) return false;
    } else {
        const int screen = DefaultScreen(display);
        if (!pixel_format(DefaultVisual(display, screen), DefaultDepth(display, screen), format,
                          err))
            return false;
    }
    std::vector<unsigned char> rgb;
    bool black = true;
    for (int capture = 0; capture < 3 && black; ++capture) {
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) {
            err = "XGetImage failed";
            return false;
        }
        rgb.assign(static_cast<size_t>(width) * height * 3, 0);
        unsigned char* out = rgb.data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, out += 3) {
                const unsigned long px = XGetPixel(image, x, y);
                out[0] = to_8_bits(px, format.red);
                out[1] = to_8_bits(px, format.green);
                out[2] = to_8_bits(px, format.blue);
            }
        }
        XDestroyImage(image);
        for (unsigned char c : rgb) {
            if (c != 0) {
                black = false;
                break;
            }
        }
    }
    if (black) {
        err = "screenshot is solid black after retries";
        return false;
    }
    return qk_write_png_rgb(path, width, height, rgb, err);
}
