/*
 * Pins the calling thread to one CPU at a time, within the mask saved at the first visit, which
 * the destructor puts back if a pin succeeded.
 */
#include <sched.h>

#include <cstring>

#include "proc/cpu_visits.h"

static_assert(sizeof(cpu_set_t) == sizeof(unsigned char[128]), "a cpu_set_t is 1,024 bits");

CpuVisits::~CpuVisits() {
    if (at_ < 0) return;
    cpu_set_t allowed;
    std::memcpy(&allowed, allowed_, sizeof allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

bool CpuVisits::visit(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    if (cpu == at_) return true;
    cpu_set_t allowed;
    if (!saved_) {
        // More CPUs than a cpu_set_t holds: no visits rather than a wrong mask given back.
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
        std::memcpy(allowed_, &allowed, sizeof allowed);
        saved_ = true;
    }
    // Tested against the saved mask, since the current one holds a single CPU after a visit: going
    // from CPU 2 to CPU 5 would be refused.
    std::memcpy(&allowed, allowed_, sizeof allowed);
    if (!CPU_ISSET(cpu, &allowed)) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return false;
    at_ = cpu;
    return true;
}
