#include "toolkit/x_error.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace xf {
namespace {

std::atomic<unsigned long> g_x_errors{0};

int count_x_error(Display*, XErrorEvent*) {
    g_x_errors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

} // namespace

void trap_x_errors() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(count_x_error); });
}

unsigned long x_error_count() {
    return g_x_errors.load(std::memory_order_relaxed);
}

} // namespace xf
