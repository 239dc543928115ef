#include "toolkit/x_error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace xf {
namespace {

// Codes of the X11 protocol encoding (the Win32 layer has no Xproto.h; it reports no errors).
constexpr unsigned char kGetWindowAttributes = 3, kGetGeometry = 14, kTranslateCoords = 40,
                        kGetImage = 73;
constexpr unsigned char kBadWindow = 3, kBadMatch = 8, kBadDrawable = 9;

std::atomic<unsigned long> g_x_errors{0};
std::atomic<XErrorHandler> g_previous{nullptr};
std::atomic<Window> g_losable{0};
std::atomic<const char*> g_lost_message{nullptr};

bool expected(const XErrorEvent& e) {
    const bool gone = e.error_code == kBadWindow || e.error_code == kBadDrawable;
    // The read-backs: XGetImage of a window that is not viewable or not wholly on screen
    // (BadMatch), and the queries made before or after one, of a drawable already gone.
    if (e.request_code == kGetImage) return gone || e.error_code == kBadMatch;
    if (e.request_code == kGetGeometry || e.request_code == kGetWindowAttributes ||
        e.request_code == kTranslateCoords)
        return gone;
    // Any request on the program's own window once another client destroyed it.
    const Window losable = g_losable.load();
    return gone && losable != 0 && e.resourceid == losable;
}

int on_x_error(Display* display, XErrorEvent* e) {
    if (expected(*e)) {
        g_x_errors.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const XErrorHandler previous = g_previous.load();
    return previous ? previous(display, e) : 0;
}

#ifndef _WIN32
int on_display_lost(Display*) {
    std::fprintf(stderr, "%s\n", g_lost_message.load());
    std::exit(1); // Xlib ends the process if the handler returns: it never does
}
#endif

} // namespace

void exit_on_display_loss(const char* message) {
    g_lost_message.store(message);
#ifndef _WIN32
    XSetIOErrorHandler(on_display_lost);
#endif
}

void trap_x_errors() {
    static std::once_flag once;
    std::call_once(once, [] { g_previous.store(XSetErrorHandler(on_x_error)); });
}

void expect_window_loss(Window window) {
    trap_x_errors();
    g_losable.store(window);
}

unsigned long x_error_count() {
    return g_x_errors.load(std::memory_order_relaxed);
}

} // namespace xf
