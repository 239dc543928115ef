#pragma once
// Named styles: colours as allocated pixels plus their RGB, corner radius, outline width
// and font, registered once in a manager and looked up by name on every draw.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/rgb.h"

struct SStyle {
    unsigned long bg = 0;
    unsigned long bg_pressed = 0;
    unsigned long border = 0;
    unsigned long fg = 0;
    Srgb bg_rgb = {0, 0, 0};
    Srgb bg_pressed_rgb = {0, 0, 0};
    Srgb border_rgb = {0, 0, 0};
    Srgb fg_rgb = {0, 0, 0};
    bool has_rgb = false;
    int32_t radius = 0;
    int32_t border_width = 1;
    XFontStruct* font = nullptr;
    std::string name;
};

struct SStyle_Manager {
    std::vector<SStyle> styles;
    Display* display = nullptr;
    Window window = 0;
    int screen = 0;
    GC gc = nullptr;
    int default_index = 0;

    // Appends one style, or none (with a message on stdout) when no font loads.
    void add_style_ex(std::string name, Srgb bg, Srgb bg_pressed, Srgb border, Srgb fg, int radius,
                      int border_width, std::string font_name);
    // The style of that name, else the fallback style; never fails.
    SStyle resolve(const std::string& name);
    // Position of the first style with exactly this name, or -1 (empty names never match).
    int index_of(const std::string& name) const;
};
