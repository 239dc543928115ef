#pragma once
// The theme record and the process-wide active-theme pointer. The framework owns the table
// of themes and chooses one; the toolkit's widgets read the active one for their colours,
// so the pointer lives down here.
#include "toolkit/rgb.h"

struct QkTheme {
    const char* name; // key for --theme and QUILLKIT_THEME
    const char* display_name;
    const char* description;
    bool dark;
    Srgb background;
    Srgb foreground;
    Srgb surface;
    Srgb accent;
    Srgb selection;
    Srgb border;
    Srgb muted;
    Srgb success;
    Srgb warning;
    Srgb error;
    Srgb palette[8];
};

// The process-wide active theme; null while none is chosen.
const QkTheme*& qk_theme_active_ref();
