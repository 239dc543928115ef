#pragma once
// The theme record and the process-wide active-theme pointer. The framework owns the table
// of themes and chooses one; the toolkit's widgets read the active one for their colours,
// so the pointer lives down here.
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

// The process-wide active theme; null while none is chosen.
const QkTheme*& qk_theme_active_ref();
