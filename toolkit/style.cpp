#include "toolkit/style.h"

#include <cstdio>
#include <utility>

#include "toolkit/xf_state.h"

void SStyle_Manager::add_style_ex(std::string name, Srgb bg, Srgb bg_pressed, Srgb border, Srgb fg,
                                  int radius, int border_width, std::string font_name) {
    SStyle s;
    s.name = std::move(name);
    s.bg = xf::alloc_color_cached(display, screen, bg.r, bg.g, bg.b);
    s.bg_pressed =
        xf::alloc_color_cached(display, screen, bg_pressed.r, bg_pressed.g, bg_pressed.b);
    s.border = xf::alloc_color_cached(display, screen, border.r, border.g, border.b);
    s.fg = xf::alloc_color_cached(display, screen, fg.r, fg.g, fg.b);
    s.bg_rgb = bg;
    s.bg_pressed_rgb = bg_pressed;
    s.border_rgb = border;
    s.fg_rgb = fg;
    s.has_rgb = true;
    s.radius = radius;
    s.border_width = border_width;
    s.font = nullptr;
    if (!font_name.empty()) s.font = xf::load_font_cached(display, font_name);
    if (!s.font) s.font = xf::load_font_cached(display, "fixed");
    if (!s.font) s.font = xf::load_font_cached(display, "helvetica");
    if (!s.font) {
        // Standard error: standard output carries the program's report.
        std::string message = xf::program_name();
        if (!message.empty()) message += ": ";
        message += "Failed to load any font (tried: ";
        if (!font_name.empty()) message += font_name + ", ";
        message += "fixed, helvetica)\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
        return;
    }
    styles.push_back(std::move(s));
}

int SStyle_Manager::index_of(const std::string& name) const {
    if (name.empty()) return -1;
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i].name == name) return static_cast<int>(i);
    return -1;
}

SStyle SStyle_Manager::resolve(const std::string& name) {
    const int found = index_of(name);
    if (found >= 0) return styles[found];
    if (styles.empty()) return SStyle();
    if (default_index < 0 || default_index >= static_cast<int>(styles.size())) default_index = 0;
    return styles[default_index];
}
