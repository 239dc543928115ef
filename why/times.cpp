#include "why/times.h"

#include <cmath>
#include <ctime>

std::string utc_time(double seconds) {
    const time_t t = static_cast<time_t>(std::floor(seconds));
    tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}
