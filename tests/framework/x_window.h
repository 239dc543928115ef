#pragma once
// Windows with known pixels on the test's X server.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdlib>
#include <vector>

#include "support/wait_until.h"

// A window with a black background at the top left, exposed once (when mapped) and otherwise
// unpainted; 0 when a mapped window is not exposed within 5 s. Other tests share the server
// and their windows may cover this one; redirected into its own pixmap it keeps its pixels.
inline Window make_window(Display* display, int width, int height, bool map = true) {
    const int screen = DefaultScreen(display);
    const Window w = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height,
                                         0, 0, BlackPixel(display, screen));
    XCompositeRedirectWindow(display, w, CompositeRedirectAutomatic);
    if (!map) return w;
    XSelectInput(display, w, ExposureMask);
    XMapWindow(display, w);
    XEvent ev;
    if (!hs_test::wait_until([&] { return XCheckTypedWindowEvent(display, w, Expose, &ev); }, 5,
                             5)) {
        XDestroyWindow(display, w);
        return 0;
    }
    return w;
}

// Every pixel different: red from x, green from y, blue from both.
inline std::vector<unsigned char> pattern(int width, int height) {
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(),
                       {static_cast<unsigned char>(x * 5 + 1),
                        static_cast<unsigned char>(y * 3 + 2), static_cast<unsigned char>(x ^ y)});
    return rgb;
}

// Puts `rgb` into the window through `display` and waits until the server has drawn it.
inline void paint(Display* display, Window w, int width, int height,
                  const std::vector<unsigned char>& rgb) {
    const int screen = DefaultScreen(display);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                     ZPixmap, 0, nullptr, width, height, 32, 0);
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            XPutPixel(image, x, y, static_cast<unsigned long>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    GC gc = XCreateGC(display, w, 0, nullptr);
    XPutImage(display, w, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(display, gc);
    XDestroyImage(image);
    XSync(display, False);
}
