#include "proc/kernel_threads.h"

#include <cstdio>

#include "proc/tasks.h"

namespace {

bool digits_from(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool is_loop_name(const std::string& s) {
    return s.rfind("loop", 0) == 0 && digits_from(s, 4);
}

// The mount of device `dev`: one the scan holds already, else from the mountinfo of the
// scanning thread, else from that of the task in task_dir. Its index in scan->mounts, or -1.
int device_mount(int proc_fd, int own_fd, const char* own_dir, const char* task_dir, unsigned dev,
                 TaskScan* scan) {
    for (size_t i = 0; i < scan->mounts.size(); ++i)
        if (scan->mounts[i].dev == dev) return static_cast<int>(i);
    MountEntry mount;
    if (!find_mount_of_device(own_fd, own_dir, dev, &mount) &&
        !find_mount_of_device(proc_fd, task_dir, dev, &mount))
        return -1;
    return keep_mount(scan, std::move(mount));
}

} // namespace

bool kernel_thread_device(const char* comm, ThreadDevice* device) {
    const std::string name = comm;
    *device = ThreadDevice{};
    if (name.rfind("jbd2/", 0) == 0) {
        // jbd2/DEV-N, N the journal's inode; a name cut at 15 bytes may end at the "-" or
        // before it.
        std::string dev = name.substr(5);
        const size_t dash = dev.rfind('-');
        if (dash != std::string::npos && (dash + 1 == dev.size() || digits_from(dev, dash + 1)))
            dev.resize(dash);
        if (dev.empty()) return false;
        device->name = dev;
        return true;
    }
    if (name.rfind("kworker/", 0) == 0) {
        // "+": the work it does now ("-" would be the work it did last).
        const size_t plus = name.find('+');
        if (plus == std::string::npos) return false;
        const std::string work = name.substr(plus + 1);
        if (work.rfind("flush-", 0) == 0)
            return parse_device(work.data() + 6, work.size() - 6, &device->dev);
        if (!is_loop_name(work)) return false;
        device->name = work;
        return true;
    }
    if (!is_loop_name(name)) return false;
    device->name = name;
    return true;
}

void attribute_device_threads(int proc_fd, int own_fd, const char* own_dir, BlockDevices* devices,
                              TaskScan* scan) {
    for (StuckTask& task : scan->tasks) {
        ThreadDevice named;
        if (!task.kernel_thread || task.mount >= 0 || !kernel_thread_device(task.comm, &named))
            continue;
        const BlockDevice* device =
            named.name.empty() ? devices->by_dev(named.dev) : devices->by_name(named.name);
        if (!named.name.empty() && !device) continue;
        const unsigned dev = device ? device->dev : named.dev;
        char task_dir[48];
        std::snprintf(task_dir, sizeof task_dir, "%d/task/%d", task.pid, task.tid);
        int index = device_mount(proc_fd, own_fd, own_dir, task_dir, dev, scan);
        // The writeback of a disk works for its partitions: the one mounted, if only one is.
        if (index < 0 && device) {
            int mounted = 0;
            for (const BlockDevice* part : devices->partitions_of(device->name)) {
                const int i = device_mount(proc_fd, own_fd, own_dir, task_dir, part->dev, scan);
                if (i >= 0 && i != index) {
                    index = i;
                    ++mounted;
                }
            }
            if (mounted != 1) index = -1;
        }
        if (index < 0) continue;
        task.mount = index;
        task.mount_from = MountFrom::thread;
    }
}
