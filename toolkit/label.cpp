#include "toolkit/label.h"

#include <algorithm>

#include "toolkit/active_theme.h"
#include "toolkit/backdrop.h"
#include "toolkit/polished.h"
#include "toolkit/xf_state.h"

namespace {

// "&&" is one "&"; a single "&" is dropped and the byte after it kept as it is.
std::string strip_mnemonics(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
        } else if (i + 1 < text.size()) {
            out += text[++i];
        }
    }
    return out;
}

} // namespace

GtkLabel::GtkLabel(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles,
                   int x, int y, int width, int height)
    : display(display), screen(screen), window(window), gc(gc), styles(styles), x(x), y(y),
      x2(x + width), y2(y + height), disabled_rgb(xf::theme_rgb(&QkTheme::muted, {140, 140, 140})) {
}

std::vector<std::string> GtkLabel::wrap_lines(const SStyle& style) const {
    const std::string t = mnemonics ? strip_mnemonics(text) : text;
    if (!wrap) return {t};
    const int room = (x2 - x) - 2 * xf::text_padding(style);
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    for (;;) {
        const size_t space = t.find(' ', pos);
        const std::string word = t.substr(pos, space == std::string::npos ? space : space - pos);
        std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && xf::text_width_cached(style.font, candidate) > room) {
            lines.push_back(line);
            line = word;
        } else {
            line = std::move(candidate);
        }
        if (space == std::string::npos) break;
        pos = space + 1;
    }
    lines.push_back(line);
    return lines;
}

void GtkLabel::draw() {
    if (!visible) return;
    SStyle style = styles->resolve(style_name);
    if (!enabled) xf::set_text_rgb(style, styles->display, styles->screen, disabled_rgb);
    const std::vector<std::string> lines = wrap_lines(style);
    const int line_height = style.font ? xf::font_height(style) + 2 : 14;
    const int count = static_cast<int>(lines.size());
    const int top = y + static_cast<int>(((y2 - y) - line_height * count) * valign);
    const int pad = xf::text_padding(style);
    for (int i = 0; i < count; ++i) {
        const int line_top = top + i * line_height;
        if (line_top + line_height > y2) break; // later lines would cross the bottom edge
        const int w = xf::text_width_cached(style.font, lines[i]);
        const int left = x + pad;
        const int lx = std::max(left, left + static_cast<int>(((x2 - x) - 2 * pad - w) * halign));
        if (show_selection && 0 <= sel_start && sel_start < sel_end && count == 1) {
            // Measured on the stored text, before mnemonic processing.
            const size_t start = std::min(static_cast<size_t>(sel_start), text.size());
            const int before = xf::text_width_cached(style.font, text.substr(0, start));
            const int selected = xf::text_width_cached(
                style.font, text.substr(start, static_cast<size_t>(sel_end - sel_start)));
            XSetForeground(display, gc,
                           xf::alloc_color_cached(styles->display, styles->screen, selection_rgb.r,
                                                  selection_rgb.g, selection_rgb.b));
            XFillRectangle(display, window, gc, lx + before, line_top + 1, selected,
                           line_height - 2);
        }
        if (style.font)
            xf::draw_text(display, window, gc, style, lx, line_top + style.font->ascent, lines[i]);
    }
    xf::backdrop_forget(window, x, y, x2 - x, y2 - y);
    XFlush(display);
}
