#pragma once
// The scheduler keeps one clock per CPU, and a task's se.exec_start is on the clock of the CPU
// it last ran on. The clocks leave out the time each CPU spent on interrupts and, in a virtual
// machine, the time stolen from it, so they drift apart: by a quarter of a second within a
// day on a busy virtual machine. A blocked time is only right when the scanning thread reads
// its own clock on the task's CPU, so it visits that CPU for the read.
//
// One object per scan, made, used and destroyed by the scanning thread: the visits change
// that thread's affinity alone, and the end of the scan gives back the CPUs it had.
class CpuVisits {
  public:
    CpuVisits() = default;
    ~CpuVisits();
    CpuVisits(const CpuVisits&) = delete;
    CpuVisits& operator=(const CpuVisits&) = delete;

    // Runs the calling thread on `cpu` until the next visit or the end of the scan. False
    // when it cannot: -1, a CPU it was not allowed to run on (a choice of the user's, such as
    // taskset or isolated CPUs, that a scan does not override) or one that is offline. Then
    // it runs where it did.
    bool visit(int cpu);

  private:
    // The CPUs the thread may run on, saved before the first visit; a cpu_set_t on Linux.
    alignas(8) unsigned char allowed_[128] = {};
    bool saved_ = false;
    int at_ = -1; // the CPU it was put on; -1: none
};
