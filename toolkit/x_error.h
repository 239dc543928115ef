#pragma once
// X protocol errors as failures of the call that caused them, not the end of the process.
// Xlib's default handler exits; callers that may provoke an error (XGetImage of a window
// that is not viewable) install this one first.

namespace xf {

// Installs, once per process, an error handler that only counts errors. Safe to call from
// any thread and any number of times.
void trap_x_errors();

// Number of X errors received since the process started. Take it as a mark before a
// request, XSync, and compare: a larger value means an error arrived in between.
unsigned long x_error_count();

} // namespace xf
