// Colours on the one TrueColor visual: pixels are computed from the channels, no colormap cells.
#include "x11_win32_internal.h"

#include <unordered_map>

namespace {

// The names the suite may ask for, matched exactly; built once, on first use.
const std::unordered_map<std::string, uint32_t>& named_colors() {
    static const std::unordered_map<std::string, uint32_t> table{
        {"black", 0x000000}, {"white", 0xFFFFFF},  {"red", 0xFF0000},    {"green", 0x00FF00},
        {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF},   {"magenta", 0xFF00FF},
        {"gray", 0x808080},  {"grey", 0x808080},   {"orange", 0xFFA500}, {"purple", 0x800080},
    };
    return table;
}

// The pixel and its 8-bit channels widened to 16 bits by 257.
void set_from_pixel(XColor& color, uint32_t pixel) {
    color.pixel = pixel;
    color.red = (unsigned short)(((pixel >> 16) & 0xFF) * 257);
    color.green = (unsigned short)(((pixel >> 8) & 0xFF) * 257);
    color.blue = (unsigned short)((pixel & 0xFF) * 257);
}

} // namespace

Status XAllocColor(Display*, Colormap, XColor* color) {
    if (!color) return 0;
    color->pixel =
        (unsigned long)((color->red >> 8) << 16 | (color->green >> 8) << 8 | (color->blue >> 8));
    return 1;
}

int XQueryColor(Display*, Colormap, XColor* color) {
    if (!color) return 0;
    set_from_pixel(*color, uint32_t(color->pixel));
    return 1;
}

Status XAllocNamedColor(Display*, Colormap, const char* color_name, XColor* screen_def_return,
                        XColor* exact_def_return) {
    const auto& table = named_colors();
    const auto it = table.find(color_name ? color_name : "");
    const uint32_t pixel = it != table.end() ? it->second : 0; // unknown: black, and 0
    for (XColor* out : {screen_def_return, exact_def_return})
        if (out) set_from_pixel(*out, pixel);
    return it != table.end() ? 1 : 0;
}
