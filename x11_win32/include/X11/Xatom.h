#pragma once
// The predefined atoms the suite names, with Xlib's values.
#include <X11/X.h>

#define XA_ATOM ((Atom)4)
#define XA_CARDINAL ((Atom)6)
#define XA_STRING ((Atom)31)
