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

// The blocked times one scan gives the main threads of `pids`, in their order; -1 for one
// it does not list.
using ScanFigures = std::function<std::vector<double>(const std::vector<pid_t>&)>;

// Holds two processes of its own in state D on one CPU of `pair` (the second is read through
// what the scan learnt of that CPU's clock from the first), then runs `scan` on a thread that
// starts on the other CPU and may run on every CPU the caller could, both ways round. What a
// figure may be: at most the time since just before the processes were started; at least the
// time since they were seen in D, less the time the tasks' CPU spent on interrupts or had
// stolen (which its clock leaves out), to the resolution of /proc/stat. Returns what was
// wrong, empty when nothing: a figure out of bounds, a task not listed, or a scanning thread
// left on a CPU of the scan's choice.
std::string blocked_across_cpus_faults(const CpuPair& pair, const ScanFigures& scan);

} // namespace hs_test
