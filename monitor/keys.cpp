#include "monitor/keys.h"

#include <X11/keysym.h>

#include "monitor/presentation.h"

namespace {

bool list_key(KeySym k) {
    return k == XK_Up || k == XK_Down || k == XK_Left || k == XK_Right || k == XK_Prior ||
           k == XK_Next || k == XK_Home || k == XK_End;
}

// The focus one step on (`back`: one step back) in the order list, Refresh, example data.
void move_focus(bool back) {
    bool* focus[3] = {&g_table->focused, &g_refresh_button->focused, &g_mock_button->focused};
    int at = -1;
    for (int i = 0; i < 3; ++i)
        if (*focus[i] && at < 0) at = i;
    for (bool* f : focus)
        *f = false;
    // Nothing focused yet: Tab starts at the first, Shift+Tab at the last.
    const int next = at < 0 ? (back ? 2 : 0) : (at + (back ? 2 : 1)) % 3;
    *focus[next] = true;
}

} // namespace

bool offer_key(KeySym keysym, unsigned state) {
    if (keysym == XK_Tab || keysym == XK_ISO_Left_Tab) {
        move_focus(keysym == XK_ISO_Left_Tab || (state & ShiftMask));
        return true;
    }
    if (list_key(keysym)) return g_table->move_selection(keysym);
    return g_refresh_button->on_key_press(keysym) || g_mock_button->on_key_press(keysym) ||
           g_table->on_key_press(keysym);
}
