#pragma once
#include <string>

// "2026-12-22T07:15:08Z": seconds since 1970 as UTC in ISO 8601.
std::string utc_time(double seconds);
