/*
 * Builds a list of block devices from sysfs at the first lookup and answers every later one from
 * it by linear search. The list does not change after that, so the pointers handed out stay good
 * as long as the object stays in place. The sysfs descriptor is borrowed: it must be open at the
 * first lookup and is not closed here.
 */
#include "proc/block_devices.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "proc/procfs.h"
#include "proc/waits.h"

namespace {
constexpr size_t kListSize = 8192;
} // namespace

void BlockDevices::load() {
    // Set before anything is read, so a folder that cannot be opened leaves an empty list and is
    // not tried again.
    loaded_ = true;
    if (sys_fd_ < 0) return;
    const int list = open_folder_at(sys_fd_, "class/block");
    if (list < 0) return;
    alignas(8) char dents[kListSize];
    each_entry(list, dents, sizeof dents, [&](const char* name) {
        if (name[0] == '.') return;
        char path[PATH_MAX], text[32];
        join_path(path, name, "dev");
        const ssize_t len = read_proc_once(list, path, text, sizeof text);
        BlockDevice d;
        // An entry whose number cannot be read or parsed is left out, and no lookup finds it.
        if (len <= 0 || !parse_device(text, std::strcspn(text, "\n"), &d.dev)) return;
        d.name = name;
        // A partition's folder lies in its disk's: the link names both.
        join_path(path, name, "partition");
        char number[16];
        // Only the presence of content matters; the partition's number itself is not used.
        if (read_proc_once(list, path, number, sizeof number) > 0) {
            char target[PATH_MAX];
            const ssize_t n = read_proc_link(list, name, target, sizeof target);
            if (n > 0) {
                const std::string link(target, static_cast<size_t>(n));
                // Takes the last folder but one: for a link ending in "block/sda/sda1", `last` is
                // the slash before sda1, `before` the one ahead of sda, and the disk is "sda".
                const size_t last = link.rfind('/');
                if (last != std::string::npos && last > 0) {
                    const size_t before = link.rfind('/', last - 1);
                    const size_t from = before == std::string::npos ? 0 : before + 1;
                    d.disk = link.substr(from, last - from);
                }
            }
        }
        list_.push_back(std::move(d));
    });
    close_folder(list);
}

const BlockDevice* BlockDevices::by_dev(unsigned dev) {
    if (!loaded_) load();
    for (const BlockDevice& d : list_)
        if (d.dev == dev) return &d;
    return nullptr;
}

const BlockDevice* BlockDevices::by_name(const std::string& name) {
    if (!loaded_) load();
    for (const BlockDevice& d : list_)
        if (d.name == name) return &d;
    return nullptr;
}

std::vector<const BlockDevice*> BlockDevices::partitions_of(const std::string& name) {
    if (!loaded_) load();
    std::vector<const BlockDevice*> out;
    for (const BlockDevice& d : list_)
        if (d.disk == name) out.push_back(&d);
    return out;
}

std::string device_node(const std::string& name) {
    // Sysfs writes a "/" of the node's path as "!" (cciss!c0d0 is /dev/cciss/c0d0).
    std::string node = "/dev/" + name;
    std::replace(node.begin(), node.end(), '!', '/');
    return node;
}
