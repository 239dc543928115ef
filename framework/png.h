#pragma once
// The window screenshot, and the PNG encoder it writes with.
#include <X11/Xlib.h>

#include <string>

#include "framework/png_encode.h"

// Captures `window` after it settled and writes it to `path`. `width` and `height` are used
// only when the window's attributes cannot be read. Pixels are converted by the masks of
// the window's TrueColor visual (depths 15, 16, 24 and 30 alike); any other visual, a window
// that is not viewable and one not wholly on the screen are refused before any read-back.
// False with `err` set on failure.
bool qk_screenshot_window(Display* display, Window window, int width, int height,
                          const std::string& path, std::string& err);
