#include "toolkit/active_theme.h"

const QkTheme*& qk_theme_active_ref() {
    static const QkTheme* active = nullptr;
    return active;
}
