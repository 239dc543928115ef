#include "framework/theme_selection.h"

#include <initializer_list>

#include "toolkit/contrast.h"

namespace {

// The theme's text colour where it reads on `bg`, else its background colour, else black
// or white, whichever reads best.
Srgb text_on(const QkTheme& theme, Srgb bg) {
    for (const Srgb c : {theme.foreground, theme.background})
        if (xf::contrast_ratio(c, bg) >= kSelectedTextContrast) return c;
    const Srgb black = {0, 0, 0}, white = {255, 255, 255};
    return xf::contrast_ratio(black, bg) >= xf::contrast_ratio(white, bg) ? black : white;
}

bool visible(const QkTheme& theme, Srgb bg) {
    return xf::contrast_ratio(bg, theme.surface) >= kSelectionContrast &&
           xf::contrast_ratio(text_on(theme, bg), bg) >= kSelectedTextContrast;
}

} // namespace

QkSelection qk_theme_selection(const QkTheme& theme) {
    if (visible(theme, theme.selection)) return {theme.selection, text_on(theme, theme.selection)};
    // Away from the rows: towards white on dark rows, towards black on light ones.
    const bool dark_rows = xf::relative_luminance(theme.surface) < 0.18;
    const Srgb far = dark_rows ? Srgb{255, 255, 255} : Srgb{0, 0, 0};
    Srgb bg = theme.accent;
    for (int step = 0; step <= 20 && !visible(theme, bg); ++step)
        bg = xf::mix(theme.accent, far, step / 20.0);
    return {bg, text_on(theme, bg)};
}
