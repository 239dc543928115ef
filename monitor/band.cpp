#include "monitor/band.h"

#include <algorithm>

#include "monitor/presentation.h"
#include "proc/printable.h"
#include "toolkit/polished.h"
#include "toolkit/xf_state.h"

namespace {

// Where the band stands.
struct BandPlace {
    int x, y, width;
};
BandPlace g_band = {0, 0, 0};

int width_of(const SStyle& style, const std::string& s) {
    return xf::text_width_cached(style.font, s);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& part : parts)
        s += part;
    return s;
}

} // namespace

std::string fit_band_line(const SStyle& style, const BandLine& line, int room) {
    std::vector<std::string> parts;
    for (const BandPiece& piece : line)
        parts.push_back(piece.text);
    if (width_of(style, joined(parts)) <= room) return joined(parts);
    // Every path wider than a common cap loses its middle down to it; the widest cap that
    // lets the line fit keeps the most of each path.
    const auto capped = [&](int cap) {
        std::vector<std::string> out = parts;
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i].path && width_of(style, out[i]) > cap)
                out[i] = xf::fit_middle(style, out[i], cap);
        return joined(out);
    };
    int lo = width_of(style, "..."), hi = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i].path) hi = std::max(hi, width_of(style, parts[i]));
    if (hi <= lo || width_of(style, capped(lo)) > room)
        return xf::fit_text(style, capped(lo), room);
    return capped(
        xf::largest_fitting(lo, hi, [&](int cap) { return width_of(style, capped(cap)) <= room; }));
}

void band_create(int x, int y, int width) {
    for (GtkLabel*& label : g_detail_labels) {
        label =
            new GtkLabel(g_display, DefaultScreen(g_display), g_window, g_gc, g_styles, 0, 0, 0, 0);
        if (g_theme) label->selection_rgb = g_theme->surface;
        label->text.clear();
        // It names processes and paths: an "&" in them is no mnemonic.
        label->mnemonics = false;
    }
    band_place(x, y, width);
}

void band_place(int x, int y, int width) {
    // A label draws no line taller than itself: a taller font (Windows maps the fixed font to
    // a larger one) gets taller lines, and the band's top margin gives way to them.
    int line = kBandLineHeight;
    if (g_detail_labels[0]) {
        const SStyle style = g_styles->resolve(g_detail_labels[0]->style_name);
        line = std::max(line, xf::font_height(style) + 2);
    }
    const int top = std::clamp(kBandHeight - kDetailLines * line, 0, 2);
    g_band = {x, y, width};
    for (int i = 0; i < kDetailLines; ++i) {
        GtkLabel* label = g_detail_labels[i];
        if (!label) continue;
        label->x = x;
        label->y = y + top + i * line;
        label->x2 = x + width;
        label->y2 = label->y + line;
    }
}

void band_show(const std::vector<BandLine>& lines) {
    for (int i = 0; i < kDetailLines; ++i) {
        GtkLabel* label = g_detail_labels[i];
        if (!label) continue;
        BandLine line = i < static_cast<int>(lines.size()) ? lines[i] : BandLine{};
        for (BandPiece& piece : line)
            piece.text = qk_printable(piece.text);
        const SStyle style = label->styles->resolve(label->style_name);
        const int room = (label->x2 - label->x) - 2 * xf::text_padding(style);
        label->text = fit_band_line(style, line, room);
        label->sel_start = -1;
        label->sel_end = -1;
    }
}

void band_clear(void (*clear)(int x, int y, int w, int h)) {
    const GtkLabel* last = g_detail_labels[kDetailLines - 1];
    if (!last) return;
    // The lines are fitted inside the labels, and the labels lie inside this.
    clear(g_band.x, g_band.y, g_band.width, std::max(kBandHeight, last->y2 - g_band.y));
}
