#include "monitor/details.h"

#include <ctime>

void clock_time(std::time_t t, char (&out)[16]) {
    out[0] = 0;
    // localtime_r, not localtime: localtime reloads the zone at every call, and the service
    // thread's gmtime_r reads what that writes (under a lock of the C library's own, which
    // ThreadSanitizer cannot see). The zone was loaded before that thread began.
    std::tm local{};
    if (localtime_r(&t, &local)) std::strftime(out, sizeof out, "%H:%M:%S", &local);
}
