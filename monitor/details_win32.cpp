#include "monitor/details.h"

// Windows has no /proc to ask: the waits stay unknown.
void read_waits(const char*, const dst_t*, int, DstDetails*) {}
