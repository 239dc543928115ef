#pragma once
// A push button: a polished control box with a centred, shortened caption, a pressed look,
// an optional default ring and a focus ring. Clicks are button 1 pressed and released
// inside it; Return or space activate it while it has the focus.
#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "toolkit/style.h"

class GtkButton {
  public:
    GtkButton(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x,
              int y, int width, int height);

    void draw();
    // True when the press was taken (the caller redraws).
    bool on_button_press(int px, int py, int button);
    // True when the caller must redraw.
    bool on_button_release(int px, int py, int button);
    // True when the key activated the button.
    bool on_key_press(KeySym keysym);

    // Widget head, the same fields in the same order in every widget class.
    Display* display;
    int screen;
    Window window;
    GC gc;
    SStyle_Manager* styles;
    int x, y;
    int x2, y2;
    std::string class_name = "GtkButton";
    std::string text = "Button";
    std::string style_name;
    bool visible = true;
    bool enabled = true;
    bool focused = false;

    bool pressed = false;
    bool is_default = false;
    int command = 0;
    Srgb disabled_rgb = {140, 140, 140};
    std::function<void()> on_click;
    bool clicked = false; // never cleared by the button
    int last_command = 0;

  private:
    bool hit(int px, int py) const;
    void click();
};
