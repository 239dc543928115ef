#include "why/backing_lines.h"

#include <algorithm>

#include "why/output_text.h"

int mount_index_of(const TaskScan& scan, const MountLine& line) {
    if (!line.mount || scan.mounts.empty()) return -1;
    return static_cast<int>(line.mount - scan.mounts.data());
}

std::vector<const BackingFile*> backing_of(const TaskScan& scan, int index) {
    std::vector<const BackingFile*> out;
    for (const BackingFile& b : scan.backing)
        if (b.mount == index && index >= 0) out.push_back(&b);
    std::stable_sort(out.begin(), out.end(), [&](const BackingFile* a, const BackingFile* b) {
        return mount_hung(scan, a->lower) && !mount_hung(scan, b->lower);
    });
    return out;
}

std::vector<std::string> backing_lines(const TaskScan& scan, const std::vector<MountLine>& mounts) {
    std::vector<std::string> lines;
    for (const MountLine& m : mounts) {
        const int index = mount_index_of(scan, m);
        for (const BackingFile* b : backing_of(scan, index)) {
            const std::string device = mount_field_text(device_node(b->device));
            std::string line = mount_field_text(m.mount->path) + ": ";
            // The devices between: "/dev/dm-0 is on /dev/loop0; ".
            if (!b->via.empty()) {
                line += mount_field_text(device_node(b->via[0])) + " is on ";
                for (size_t i = 1; i < b->via.size(); ++i)
                    line += mount_field_text(device_node(b->via[i])) + " on ";
                line += device + "; ";
            }
            const std::string file = mount_field_text(b->file);
            if (b->lower < 0) {
                line += device + " is the file " + file + ", on a mount not known";
            } else {
                line += device + " is a file on " +
                        mount_field_text(scan.mounts[static_cast<size_t>(b->lower)].path);
                if (mount_hung(scan, b->lower)) line += ", which is hung";
                line += " (" + file + ")";
            }
            lines.push_back(line);
        }
    }
    return lines;
}
