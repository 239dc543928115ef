#pragma once
// The keyboard: the list's keys (arrows, Page Up and Down, Home, End) always reach the list;
// Tab and Shift+Tab move the focus among the list and the two buttons; Return and space
// press the focused button. GUI thread only.
#include <X11/Xlib.h>

// `keysym` pressed with the modifiers `state`; true when the window must be redrawn.
bool offer_key(KeySym keysym, unsigned state);
