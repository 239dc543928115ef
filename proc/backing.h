#pragma once
// The devices behind a mount: a loop device's backing file (sysfs class/block/NAME/loop/
// backing_file) and the mount that holds it, through partitions and the devices stacked on
// others (class/block/NAME/slaves: device-mapper, md). Sysfs and mountinfo alone are read:
// the backing file is never looked at, its mount may be the one that hangs.
#include <string>
#include <vector>

#include "proc/block_devices.h"

struct TaskScan;

struct BackingFile {
    int mount = -1;               // index into TaskScan::mounts of the mount above
    std::vector<std::string> via; // the devices from that mount's own down to the loop device
    std::string device;           // the loop device, as sysfs names it (loop0)
    std::string file;             // its backing file, as sysfs names it
    int lower = -1;               // index into TaskScan::mounts of the file's mount; -1: not known
};

// The backing files under every mount of the scan on a block device, into scan->backing; the
// mounts that hold them join scan->mounts (and are walked in turn). The files' mounts are
// found in the mountinfo of the scanning thread (in own_dir under own_fd), whose mount
// namespace sysfs names the files in.
void find_backing_files(int own_fd, const char* own_dir, BlockDevices* devices, TaskScan* scan);

// Whether the mount hangs: its FUSE connection has requests waiting, tasks count against it,
// or a file under it is on a mount that hangs.
bool mount_hung(const TaskScan& scan, int mount);

// The backing files under the mount at `index` of scan.mounts, the hung ones first.
std::vector<const BackingFile*> backing_of(const TaskScan& scan, int index);
