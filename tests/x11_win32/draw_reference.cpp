// The drawing cases on libX11 (a native program of the build machine): writes what the X
// server drew for each case, the reference the Win32 layer is compared with.
//   draw_reference FILE     (DISPLAY names the X server)
#include "draw_cases.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_reference FILE\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "draw_reference: cannot open display\n");
        return 1;
    }
    const int depth = DefaultDepth(d, DefaultScreen(d));
    const Pixmap p = XCreatePixmap(d, DefaultRootWindow(d), draw_cases::kSize, draw_cases::kSize,
                                   unsigned(depth));
    const std::string temporary = std::string(argv[1]) + ".tmp";
    std::ofstream out(temporary);
    for (const draw_cases::Case& c : draw_cases::cases()) {
        draw_cases::run(d, p, c);
        XImage* image =
            XGetImage(d, p, 0, 0, draw_cases::kSize, draw_cases::kSize, AllPlanes, ZPixmap);
        if (!image) return 1;
        out << c.name << '\n';
        for (const std::string& row :
             draw_cases::picture([&](int x, int y) { return XGetPixel(image, x, y); }))
            out << row << '\n';
        XDestroyImage(image);
    }
    out.close();
    XFreePixmap(d, p);
    XCloseDisplay(d);
    // Whole or not at all: the reader never sees half a file.
    return out && std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
