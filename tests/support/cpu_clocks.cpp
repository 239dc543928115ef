#include "support/cpu_clocks.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/dstate.h"
#include "support/text_files.h"

namespace hs_test {
namespace {

double monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool run_on(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

// The calling thread's se.exec_start in seconds, brought up to now by asking for its CPU time;
// -1 when it cannot be read.
double own_exec_start() {
    timespec cpu_time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_time);
    const std::string text = read_file("/proc/thread-self/sched");
    const size_t at = text.find("se.exec_start");
    if (at == std::string::npos) return -1;
    const size_t colon = text.find(':', at);
    double ms = -1;
    if (colon == std::string::npos || std::sscanf(text.c_str() + colon + 1, "%lf", &ms) != 1)
        return -1;
    return ms / 1e3;
}

// The time `cpu` has spent on interrupts or had stolen since boot, in clock ticks; -1 when
// /proc/stat does not say.
long long lost_ticks(int cpu) {
    std::istringstream in(read_file("/proc/stat"));
    const std::string want = "cpu" + std::to_string(cpu);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        long long user, nice, system, idle, iowait, irq, softirq, steal = 0;
        if (!(fields >> name) || name != want) continue;
        if (!(fields >> user >> nice >> system >> idle >> iowait >> irq >> softirq)) return -1;
        fields >> steal;
        return irq + softirq + steal;
    }
    return -1;
}

// Blocked times measured across two CPUs, and the bounds the monotonic clock sets them.
struct CrossCpuFigures {
    std::vector<double> figures;  // what the scan gave
    double low = 0, high = 0;     // the least and most each may be
    bool cpus_given_back = false; // the scanning thread could run where it could before
    std::string error;            // set when the measurement could not be made
};

} // namespace

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

double scheduler_lag(int cpu) {
    cpu_set_t was;
    if (sched_getaffinity(0, sizeof was, &was) != 0 || !run_on(cpu)) return 0;
    // The least of a few readings: a reading that a preemption delays lags the more.
    double least = -1;
    for (int i = 0; i < 20; ++i) {
        const double exec = own_exec_start();
        const double lag = monotonic() - exec;
        if (exec >= 0 && (least < 0 || lag < least)) least = lag;
    }
    sched_setaffinity(0, sizeof was, &was);
    return least;
}

CpuPair furthest_cpus(const std::vector<int>& cpus) {
    std::vector<double> lags;
    for (const int cpu : cpus)
        lags.push_back(scheduler_lag(cpu));
    CpuPair pair;
    for (size_t i = 0; i < cpus.size(); ++i)
        for (size_t j = i + 1; j < cpus.size(); ++j) {
            const double apart = lags[i] > lags[j] ? lags[i] - lags[j] : lags[j] - lags[i];
            if (pair.first < 0 || apart > pair.apart) pair = {cpus[i], cpus[j], apart};
        }
    return pair;
}

namespace {

CrossCpuFigures measure_across_cpus(int task_cpu, int scan_cpu, const ScanFigures& scan) {
    CrossCpuFigures out;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    DstateGroup stuck;
    const double started = monotonic();
    if (!stuck.start({"hs-cpu-clock", "hs-cpu-clock"}, &out.error, task_cpu)) return out;
    const double seen = monotonic();
    const long long lost_before = lost_ticks(task_cpu);
    double scan_start = 0, scan_end = 0;
    std::thread scanner([&] {
        cpu_set_t all;
        if (sched_getaffinity(0, sizeof all, &all) != 0 || !run_on(scan_cpu)) {
            out.error = "cannot run on CPU " + std::to_string(scan_cpu);
            return;
        }
        // Free again, it stays where it is until the scheduler has a reason to move it.
        sched_setaffinity(0, sizeof all, &all);
        scan_start = monotonic();
        out.figures = scan(stuck.pids());
        scan_end = monotonic();
        cpu_set_t after;
        out.cpus_given_back =
            sched_getaffinity(0, sizeof after, &after) == 0 && CPU_EQUAL(&after, &all);
    });
    scanner.join();
    const long long lost_after = lost_ticks(task_cpu);
    stuck.stop();
    if (!out.error.empty()) return out;
    const double lost =
        lost_before >= 0 && lost_after >= 0 ? static_cast<double>(lost_after - lost_before) : 0;
    // Two readings of /proc/stat, each cut to a whole tick.
    out.low = scan_start - seen - (lost + 2) / ticks;
    // The monotonic clock may run faster than the scheduler's by what NTP slews it.
    out.high = (scan_end - started) * 1.001 + 0.001;
    return out;
}

} // namespace

std::string blocked_across_cpus_faults(const CpuPair& pair, const ScanFigures& scan) {
    std::ostringstream faults;
    for (const auto& [task_cpu, scan_cpu] :
         {std::pair{pair.first, pair.second}, std::pair{pair.second, pair.first}}) {
        const CrossCpuFigures f = measure_across_cpus(task_cpu, scan_cpu, scan);
        std::ostringstream where;
        where << "tasks on CPU " << task_cpu << ", scan from CPU " << scan_cpu << " (clocks "
              << pair.apart << " s apart): ";
        if (!f.error.empty()) {
            faults << where.str() << f.error << "\n";
            continue;
        }
        for (size_t i = 0; i < f.figures.size(); ++i) {
            const double figure = f.figures[i];
            if (figure < 0)
                faults << where.str() << "task " << i + 1 << " not listed with a blocked time\n";
            else if (figure < f.low || figure > f.high)
                faults << where.str() << "task " << i + 1 << " blocked " << figure
                       << " s, not within " << f.low << " to " << f.high << " s\n";
        }
        if (!f.cpus_given_back)
            faults << where.str() << "the scan kept the thread on a CPU of its choice\n";
    }
    return faults.str();
}

} // namespace hs_test
