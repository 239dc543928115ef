/*
 * Writes a local clock time, leaving the text empty when conversion fails.
 */
#include "monitor/details.h"

#include <ctime>

void clock_time(std::time_t t, char (&out)[16]) {
    out[0] = 0;
    std::tm local{};
    if (localtime_s(&local, &t) == 0) std::strftime(out, sizeof out, "%H:%M:%S", &local);
}
