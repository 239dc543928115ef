/*
 * Answers what a CPU's scheduler clock reads now by moving the calling thread onto that CPU once,
 * reading the thread's own exec_start there and storing its lag behind the monotonic clock. Later
 * calls for that CPU subtract the lag, with no move and no file read. The affinity saved before
 * the first move decides which CPUs may be visited, and the destructor restores it.
 */
#include <sched.h>

#include <cstring>
#include <ctime>

#include "proc/blocked.h"
#include "proc/procfs.h"
#include "proc/scheduler_clocks.h"

static_assert(sizeof(cpu_set_t) * 8 == 1024, "a cpu_set_t is 1,024 bits");

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

SchedulerClocks::~SchedulerClocks() {
    if (at_ < 0) return;
    cpu_set_t allowed;
    std::memcpy(&allowed, allowed_, sizeof allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

bool SchedulerClocks::visit(int cpu) {
    if (cpu < 0 || cpu >= kCpus) return false;
    if (cpu == at_) return true;
    cpu_set_t allowed;
    if (!saved_) {
        // More CPUs than a cpu_set_t holds: no visits rather than a wrong mask given back.
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
        std::memcpy(allowed_, &allowed, sizeof allowed);
        saved_ = true;
    }
    // The saved mask, because after a visit the thread's current one holds a single CPU.
    std::memcpy(&allowed, allowed_, sizeof allowed);
    if (!CPU_ISSET(cpu, &allowed)) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return false;
    at_ = cpu;
    return true;
}

bool SchedulerClocks::now(int cpu, int self_fd, const char* self_dir, long long* ns) {
    const bool known = cpu >= 0 && cpu < kCpus && (lag_known_[cpu / 8] >> (cpu % 8) & 1);
    if (known) {
        *ns = monotonic_ns() - lag_[cpu];
        return true;
    }
    if (real_ < 0) real_ = is_procfs(self_fd) ? 1 : 0;
    if (!real_) return read_own_exec_start(self_fd, self_dir, ns);
    const bool there = visit(cpu);
    if (!read_own_exec_start(self_fd, self_dir, ns)) return false;
    // Without the visit, the reading belongs to another CPU and must not be stored under this one.
    if (there) {
        lag_[cpu] = monotonic_ns() - *ns;
        lag_known_[cpu / 8] = static_cast<unsigned char>(lag_known_[cpu / 8] | 1u << (cpu % 8));
    }
    return true;
}
