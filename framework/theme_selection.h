#pragma once
// The selected row's colours under a theme: its `selection` where that stands out from the
// rows, else its accent, else the accent moved towards black or white until it does.
#include "framework/theme.h"

// The selection stands at least this far from the plain rows, its text at least this far
// from the selection (contrast ratios).
constexpr double kSelectionContrast = 3.0;
constexpr double kSelectedTextContrast = 4.5;

struct QkSelection {
    Srgb background;
    Srgb text;
};

// For rows drawn on `theme`'s `surface`.
QkSelection qk_theme_selection(const QkTheme& theme);
