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

// One blocked time measured across two CPUs, and the bounds the monotonic clock sets it.
struct CrossCpuFigure {
    double figure = -1;           // what `measure` returned
    double low = 0, high = 0;     // the least and most it may be
    bool cpus_given_back = false; // the scanning thread could run where it could before
    std::string error;            // set when the measurement could not be made
};

// Holds a process of its own in state D on `task_cpu`, then calls `measure(pid)` on a thread
// that starts on `scan_cpu` and may run on every CPU the caller could. The bounds: at most the
// time since just before the process was started; at least the time since it was seen in D,
// less the time the task's CPU spent on interrupts or had stolen (which its clock leaves out),
// to the resolution of /proc/stat.
CrossCpuFigure measure_across_cpus(int task_cpu, int scan_cpu,
                                   const std::function<double(pid_t)>& measure);

} // namespace hs_test
