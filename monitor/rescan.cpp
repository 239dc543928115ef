#include "monitor/rescan.h"

#include <cmath>
#include <cstdlib>
#ifdef _WIN32
#include <thread>
#else
#include <poll.h>
#endif

const char* const kAppOptionsText =
    "app options:\n"
    "  --rescan SECONDS       scan again every SECONDS, at least 0.1 (default: off)\n"
    "  --columns LIST         the list's columns, for example pid,command,wchan,blocked,mount\n"
    "                         (also age, state, threads, syscall, file; default:\n"
    "                         pid,command,wchan,age)";

namespace {

constexpr double kShortestRescan = 0.1;

} // namespace

double parse_rescan(const std::vector<std::string>& rest, std::string* error) {
    double seconds = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        std::string value;
        if (rest[i] == "--rescan") {
            if (i + 1 == rest.size()) {
                *error = "--rescan needs seconds";
                return -1;
            }
            value = rest[++i];
        } else if (rest[i].rfind("--rescan=", 0) == 0) {
            value = rest[i].substr(9);
        } else {
            continue;
        }
        char* end = nullptr;
        seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !std::isfinite(seconds) ||
            !(seconds >= kShortestRescan)) {
            *error = "invalid --rescan '" + value + "' (must be a number of seconds >= 0.1)";
            return -1;
        }
    }
    return seconds;
}

bool wait_for_event(Display* display, RescanClock::time_point deadline) {
    for (;;) {
        // The deadline first: a stream of events (the pointer moving) must not hold off a scan.
        const auto left = deadline - RescanClock::now();
        if (left <= RescanClock::duration::zero()) return false;
        if (XPending(display) > 0) return true;
        // Rounded up, so that the wait never ends a little before the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
#ifdef _WIN32
        // The layer's queue has no descriptor to wait on: it is looked at every 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 10 ? ms : 10));
#else
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(ms));
#endif
    }
}
