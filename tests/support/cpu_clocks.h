#pragma once
// The scheduler's per-CPU clocks, as a test sees them: which CPUs lie furthest apart, and a
// real process held in state D on one CPU whose blocked time is read by a scan that starts on
// another. The monotonic clock brackets what the figure may be.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hs_test {

// The CPUs the calling thread may run on.
std::vector<int> allowed_cpus();

// How far the scheduler clock of `cpu` lags behind the monotonic clock, in seconds: the
// calling thread is put on that CPU for the reading and given back its CPUs after it.
double scheduler_lag(int cpu);

// The two of `cpus` whose scheduler clocks lie furthest apart, and by how many seconds.
struct CpuPair {
    int first = -1, second = -1;
    double apart = 0;
};
CpuPair furthest_cpus(const std::vector<int>& cpus);

// Holds a process of its own in state D on one CPU of `pair`, then calls `measure(pid)` on a
// thread that starts on the other CPU and may run on every CPU the caller could, both ways
// round. What it may be: at most the time since just before the process was started; at
// least the time since it was seen in D, less the time the task's CPU spent on interrupts or
// had stolen (which its clock leaves out), to the resolution of /proc/stat. Returns what was
// wrong, empty when nothing: a figure out of bounds, a task not found, or a scanning thread
// left on a CPU of the scan's choice.
std::string blocked_across_cpus_faults(const CpuPair& pair,
                                       const std::function<double(pid_t)>& measure);

} // namespace hs_test
