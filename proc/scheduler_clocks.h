#pragma once
// The scheduler keeps one clock per CPU, and a task's se.exec_start is on the clock of the CPU
// it last ran on. The clocks leave out the time each CPU spent on interrupts and, in a virtual
// machine, the time stolen from it, so they drift apart: by a quarter of a second within a
// day on a busy virtual machine. A blocked time is only right against the clock of the task's
// own CPU, and the scanning thread can read that clock only as its own se.exec_start while it
// runs there.
//
// So a scan visits each CPU it needs once, reads the clock there, and from then on tells that
// clock from the monotonic one: within a scan no CPU drifts by more than a few microseconds.
// One object per scan, made, used and destroyed by the scanning thread: the visits change that
// thread's affinity alone, and the end of the scan gives back the CPUs it had.
class SchedulerClocks {
  public:
    SchedulerClocks() = default;
    ~SchedulerClocks();
    SchedulerClocks(const SchedulerClocks&) = delete;
    SchedulerClocks& operator=(const SchedulerClocks&) = delete;

    // The scheduler clock of `cpu` now, in nanoseconds, from the scanning thread's sched file
    // in `self_dir` under `self_fd`. A CPU it may not run on (-1, one outside its affinity such
    // as taskset or isolated CPUs leave it, or one that is offline) gives the clock of the CPU
    // it is on. A sched file outside a proc file system (a tree written for a test) is only
    // read, each time. False when the sched file cannot be read.
    bool now(int cpu, int self_fd, const char* self_dir, long long* ns);

  private:
    static constexpr int kCpus = 1024; // as many as a cpu_set_t holds
    bool visit(int cpu);

    // The CPUs the thread may run on, saved before the first visit; a cpu_set_t on Linux.
    alignas(8) unsigned char allowed_[kCpus / 8] = {};
    bool saved_ = false;
    int at_ = -1;           // the CPU it was put on; -1: none
    signed char real_ = -1; // whether the sched file is the kernel's; -1: not yet asked
    // How far each CPU's clock lags the monotonic clock, once read; the bit says it was.
    long long lag_[kCpus] = {};
    unsigned char lag_known_[kCpus / 8] = {};
};
