#include "proc/cpu_visits.h"

// The Windows build reads no scheduler clock: there is nothing to line up.
CpuVisits::~CpuVisits() = default;

bool CpuVisits::visit(int) {
    return false;
}
