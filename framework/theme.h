#pragma once
// The built-in colour themes, the active theme, and the design derived from a theme.
#include <cstddef>

#include "toolkit/active_theme.h"

constexpr size_t kQkThemeCount = 12;
extern const QkTheme kQkThemes[kQkThemeCount];

// Row with exactly this name, or null.
const QkTheme* qk_theme_find(const char* name);

// Switches the design on with values derived from the theme; does nothing for a null theme
// or when QUILLKIT_ROUNDED is "0" or "off".
void qk_apply_design(const QkTheme* theme);
