#pragma once
// The built-in colour themes, the active theme, and the design derived from a theme.
#include <cstddef>
#include <cstdint>

struct QkRgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

struct QkTheme {
    const char* name; // key for --theme and QUILLKIT_THEME
    const char* display_name;
    const char* description;
    bool dark;
    QkRgb background;
    QkRgb foreground;
    QkRgb surface;
    QkRgb accent;
    QkRgb selection;
    QkRgb border;
    QkRgb muted;
    QkRgb success;
    QkRgb warning;
    QkRgb error;
    QkRgb palette[8];
};

constexpr size_t kQkThemeCount = 12;
extern const QkTheme kQkThemes[kQkThemeCount];

// Row with exactly this name, or null.
const QkTheme* qk_theme_find(const char* name);

// The process-wide active theme; null while none is chosen.
const QkTheme*& qk_theme_active_ref();

// Switches the design on with values derived from the theme; does nothing for a null theme
// or when QUILLKIT_ROUNDED is "0" or "off".
void qk_apply_design(const QkTheme* theme);
