#pragma once
// The one bounded wait of the tests: a test waits for the state it checks, never for a
// fixed time (standard C++ only).
#include <chrono>
#include <thread>

namespace hs_test {

// Asks `done` until it holds, pausing `pause_ms` between asks, for at most `seconds`.
// True when it held; `done` is asked once more when the time is up, so a state reached
// during the last pause still counts.
template <typename F> bool wait_until(F done, double seconds, int pause_ms = 10) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    return true;
}

} // namespace hs_test
