/*
 * Follows each block-device mount of a scan down through partitions and stacked devices to the
 * loop devices below it, and records their backing files with the mounts that hold them. Those
 * records link one mount to a lower one, and the hang check follows the links downwards: a mount
 * counts as hung when something beneath it is. find_backing_files must therefore have filled
 * scan->backing before mount_hung or backing_of can see past the mount itself.
 */
#include "proc/backing.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unistd.h>

#include "proc/fuse_mounts.h"
#include "proc/procfs.h"
#include "proc/tasks.h"

namespace {

constexpr size_t kListSize = 4096;
// Bounds both recursions, so a loop in the links ends too.
constexpr int kDepth = 16; // devices stacked deeper than any real chain

struct Walk {
    int own_fd;
    const char* own_dir;
    BlockDevices* devices;
    TaskScan* scan;
    int mount;
};

// The file NAME's loop device is on: sysfs writes its path and a line feed.
bool backing_file_of(int sys_fd, const std::string& name, std::string* file) {
    char path[PATH_MAX];
    std::string text(PATH_MAX + 16, '\0');
    std::snprintf(path, sizeof path, "class/block/%s/loop/backing_file", name.c_str());
    // A device without this file is no loop device with a file behind it: the failed read is how
    // the walk tells them apart.
    const ssize_t n = read_proc_once(sys_fd, path, text.data(), text.size());
    if (n <= 0) return false;
    text.resize(static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return false;
    *file = std::move(text);
    return true;
}

// Each branch carries its own `via`. For a mount on dm-0 over partition loop0p1, the walk passes
// dm-0 and loop0p1, then finds the file at loop0: via is {dm-0, loop0p1} and device is loop0.
void walk(const Walk& w, const std::string& name, std::vector<std::string> via, int depth) {
    if (depth > kDepth) return;
    const int sys_fd = w.devices->sys_fd();
    BackingFile b;
    if (backing_file_of(sys_fd, name, &b.file)) {
        b.mount = w.mount;
        b.via = std::move(via);
        b.device = name;
        MountEntry mount;
        // When no mount is found, `lower` stays -1 and the file is still recorded.
        if (find_mount_holding(w.own_fd, w.own_dir, b.file, &mount))
            b.lower = keep_mount(w.scan, std::move(mount));
        w.scan->backing.push_back(std::move(b));
        return;
    }
    via.push_back(name);
    const BlockDevice* device = w.devices->by_name(name);
    // A partition continues at its disk; only other devices are looked up in the slaves folder.
    if (device && !device->disk.empty()) {
        walk(w, device->disk, std::move(via), depth + 1);
        return;
    }
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "class/block/%s/slaves", name.c_str());
    const int list = open_folder_at(sys_fd, path);
    if (list < 0) return;
    std::vector<std::string> below;
    alignas(8) char dents[kListSize];
    each_entry(list, dents, sizeof dents, [&](const char* entry) {
        if (entry[0] != '.') below.push_back(entry);
    });
    close_folder(list);
    std::sort(below.begin(), below.end()); // in the same order in every scan
    for (const std::string& slave : below)
        walk(w, slave, via, depth + 1);
}

} // namespace

void find_backing_files(int own_fd, const char* own_dir, BlockDevices* devices, TaskScan* scan) {
    scan->backing.clear();
    if (devices->sys_fd() < 0) return;
    // The mounts the walk adds are walked in turn: a loop device on a file of another's.
    for (size_t i = 0; i < scan->mounts.size(); ++i) {
        const unsigned dev = scan->mounts[i].dev;
        // The major number sits above bit 20: device 8:1 is 0x800001 and gives 8, while 0:45 gives
        // 0 and is skipped.
        if (dev >> 20 == 0) continue; // no block device: anonymous, FUSE, NFS, tmpfs
        const BlockDevice* device = devices->by_dev(dev);
        if (device)
            walk(Walk{own_fd, own_dir, devices, scan, static_cast<int>(i)}, device->name, {}, 0);
    }
}

namespace {

// An index out of range, such as a `lower` of -1, counts as not hung. A mount with no waiting
// requests or tasks of its own can still hang through a backing file, at any level down to the
// depth limit.
bool hung_at(const TaskScan& scan, int mount, int depth) {
    if (mount < 0 || static_cast<size_t>(mount) >= scan.mounts.size() || depth > kDepth)
        return false;
    if (hung_connection(scan, mount)) return true;
    for (const StuckTask& t : scan.tasks)
        if (t.mount == mount) return true;
    for (const BackingFile& b : scan.backing)
        if (b.mount == mount && hung_at(scan, b.lower, depth + 1)) return true;
    return false;
}

} // namespace

bool mount_hung(const TaskScan& scan, int mount) {
    return hung_at(scan, mount, 0);
}

// The pointers lead into scan.backing and hold only while that vector is unchanged.
std::vector<const BackingFile*> backing_of(const TaskScan& scan, int index) {
    std::vector<const BackingFile*> out;
    for (const BackingFile& b : scan.backing)
        if (b.mount == index && index >= 0) out.push_back(&b);
    // Stable, so files within the hung and the other group keep the order in which the walk found
    // them.
    std::stable_sort(out.begin(), out.end(), [&](const BackingFile* a, const BackingFile* b) {
        return mount_hung(scan, a->lower) && !mount_hung(scan, b->lower);
    });
    return out;
}
