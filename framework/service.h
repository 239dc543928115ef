#pragma once
// The service thread: samples values into the CSV log at an interval, takes the window's
// screenshot once it has settled, and ends the process on SIGINT, SIGTERM, SIGHUP or the
// screenshot.
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "framework/options.h"

// The program's parsed common options.
extern QkOptions g_opts;

// Opens the log, installs the signal handlers and starts the detached service thread when
// g_opts asks for a log or a screenshot; otherwise does nothing. Ends the process with
// status 2 when the log cannot be opened.
void qk_start_common(Display* display, Window window);

// Called by the program before it closes the display: a screenshot under way is finished
// first (and ends the process), and none is taken afterwards.
void qk_release_display();

// Body of the service thread; ends the process.
[[noreturn]] void qk_common_thread(Display* display, Window window);

// The sampled values in column order: {process_count, procs_running}, read from `proc`.
std::vector<std::string> qk_log_values(const std::string& proc = "/proc");

// Writes the "shutdown" row and closes the log, under the log's mutex; once only.
void qk_close_logger();
