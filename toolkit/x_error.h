#pragma once
// X protocol errors that the program expects, as failures of the call that caused them, not
// the end of the process: reading back a window that is not viewable or not wholly on the
// screen, and requests on the program's window after another client destroyed it. Every
// other error goes to the handler that was in place before (Xlib's default prints it and
// exits), so a real fault is never silent.
#include <X11/Xlib.h>

namespace xf {

// Installs the handler, once per process; the handler in place before is kept for the
// errors it does not expect. Safe to call from any thread and any number of times.
void trap_x_errors();

// From now on, errors saying that `window` does not exist are expected too (another client
// may destroy it; the program then ends). Installs the handler if needed.
void expect_window_loss(Window window);

// When the connection to the X server is lost (the server ended, the network went), prints
// `message` and a line feed on standard error instead of Xlib's own text and ends the
// process with status 1 through exit(), so that what atexit closes (the CSV log) is closed.
// `message` must stay valid. (No server to lose on Windows: nothing is installed there.)
void exit_on_display_loss(const char* message);

// Number of expected X errors received since the process started. Take it as a mark before
// a request, XSync, and compare: a larger value means an error arrived in between.
unsigned long x_error_count();

} // namespace xf
