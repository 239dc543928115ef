#pragma once
// The block devices of a sysfs tree (/sys/class/block): each one's name, device number and,
// for a partition, its disk. Read once, on first use, from text files and links alone.
#include <string>
#include <vector>

struct BlockDevice {
    std::string name; // as sysfs names it: loop0, sda1, dm-0
    unsigned dev = 0; // major << 20 | minor
    std::string disk; // the disk a partition is on; empty for a whole disk
};

class BlockDevices {
  public:
    // sys_fd: the sysfs tree, open; -1: none, and no device is known.
    explicit BlockDevices(int sys_fd) : sys_fd_(sys_fd) {}
    int sys_fd() const { return sys_fd_; }
    const BlockDevice* by_dev(unsigned dev);
    const BlockDevice* by_name(const std::string& name);
    // The partitions of disk `name`.
    std::vector<const BlockDevice*> partitions_of(const std::string& name);

  private:
    void load();
    int sys_fd_;
    bool loaded_ = false;
    std::vector<BlockDevice> list_;
};

// The node the kernel's name of a device stands for: "/dev/NAME".
std::string device_node(const std::string& name);
