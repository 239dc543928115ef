#include "proc/scheduler_clocks.h"

// The Windows build reads no scheduler clock.
SchedulerClocks::~SchedulerClocks() = default;

bool SchedulerClocks::now(int, int, const char*, long long*) {
    return false;
}
