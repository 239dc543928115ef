#pragma once
// Kernel threads that work for one block device and say which in their names: the journal
// thread jbd2/DEV-N, the writeback worker kworker/...+flush-MAJ:MIN, the loop device's worker
// kworker/...+loopN and its thread of older kernels, loopN. Each counts against the mount of
// that device: a kernel thread makes no system call that would name it.
#include <string>

#include "proc/block_devices.h"

struct TaskScan;

struct ThreadDevice {
    std::string name; // the device's name in sysfs; empty when named by number
    unsigned dev = 0; // by number: major << 20 | minor
};

// The device that the kernel thread named `comm` works for; false for a thread of no one
// device.
bool kernel_thread_device(const char* comm, ThreadDevice* device);

// The kernel threads of the scan whose mount is not known and that name a device: counted
// against the mount of that device, or of its only mounted partition, as the mounts of the
// scan, the scanning thread's own mountinfo (in own_dir under own_fd) or the thread's show it.
void attribute_device_threads(int proc_fd, int own_fd, const char* own_dir, BlockDevices* devices,
                              TaskScan* scan);
