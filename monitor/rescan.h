#pragma once
// The periodic rescan of --rescan SECONDS: the option among the arguments left to the
// program, and the event loop's wait that ends when the next scan is due.
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

using RescanClock = std::chrono::steady_clock;

// The usage text's lines for the program's own options.
extern const char* const kAppOptionsText;

// The seconds of "--rescan SECONDS" or "--rescan=SECONDS" in `rest` (0 when not given), or -1
// when the value is missing or no number of at least 0.1; the error text is then in `error`.
double parse_rescan(const std::vector<std::string>& rest, std::string* error);

// Waits until an event is queued (true) or `deadline` has passed (false, also when events are
// queued then).
bool wait_for_event(Display* display, RescanClock::time_point deadline);
