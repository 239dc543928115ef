#include "toolkit/button.h"

#include <X11/keysym.h>

#include <utility>

#include "toolkit/backdrop.h"
#include "toolkit/polished.h"
#include "toolkit/xf_state.h"

GtkButton::GtkButton(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles,
                     int x, int y, int width, int height)
    : display(display), screen(screen), window(window), gc(gc), styles(styles), x(x), y(y),
      x2(x + width), y2(y + height) {}

void GtkButton::draw() {
    if (!visible) return;
    SStyle style = styles->resolve(style_name);
    if (!enabled) xf::set_text_rgb(style, styles->display, styles->screen, disabled_rgb);
    if (pressed) {
        // The card of a pressed button is painted from the pressed colour.
        std::swap(style.bg, style.bg_pressed);
        style.bg_rgb = style.bg_pressed_rgb;
    }
    xf::draw_polished_control(display, window, gc, style, x, y, x2, y2);
    const int w = x2 - x, h = y2 - y;
    if (is_default) {
        XSetForeground(display, gc, style.border);
        XDrawRectangle(display, window, gc, x + 1, y + 1, w <= 2 ? 0 : w - 2, h <= 2 ? 0 : h - 2);
    }
    if (style.font && !text.empty()) {
        const std::string caption = xf::fit_text(style, text, w - 2 * xf::text_padding(style));
        const int tw = xf::text_width_cached(style.font, caption);
        xf::draw_text(display, window, gc, style, x + xf::floor_half(w - tw),
                      y + xf::floor_half(h + style.font->ascent - style.font->descent), caption);
    }
    if (focused) {
        XSetForeground(display, gc, style.border);
        XDrawRectangle(display, window, gc, x + 3, y + 3, w - 6, h - 6);
    }
    xf::backdrop_forget(window, x, y, w + 1, h + 1);
    XFlush(display);
}

bool GtkButton::hit(int px, int py) const {
    return xf::rounded_hit(px, py, x, y, x2, y2, xf::hit_radius(x, y, x2, y2));
}

void GtkButton::click() {
    if (command != 0) {
        clicked = true;
        last_command = command;
    }
    if (on_click) on_click();
}

bool GtkButton::on_button_press(int px, int py, int button) {
    if (!visible || !hit(px, py) || !enabled || button != 1) return false;
    focused = true;
    pressed = true;
    return true;
}

bool GtkButton::on_button_release(int px, int py, int button) {
    if (!pressed || button != 1) return false;
    pressed = false;
    // Released outside: redrawn unpressed, no click. Enabled is not asked again here.
    if (visible && hit(px, py)) click();
    return true;
}

bool GtkButton::on_key_press(KeySym keysym) {
    if (!focused || !enabled || (keysym != XK_Return && keysym != XK_space)) return false;
    click();
    return true;
}
