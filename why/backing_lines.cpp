#include "why/backing_lines.h"

#include <algorithm>

#include "proc/printable.h"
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
    // The mounts of the table, then the lower mounts they lead to, each once.
    std::vector<int> order;
    for (const MountLine& m : mounts)
        if (m.mount) order.push_back(mount_index_of(scan, m));
    for (size_t i = 0; i < order.size(); ++i) {
        const int index = order[i];
        const std::string point = mount_field_text(scan.mounts[static_cast<size_t>(index)].path);
        for (const BackingFile* b : backing_of(scan, index)) {
            const std::string device = mount_field_text(device_node(b->device));
            std::string line = point + ": ";
            // The devices between: "/dev/dm-0 is on /dev/loop0; ".
            if (!b->via.empty()) {
                line += mount_field_text(device_node(b->via[0])) + " is on ";
                for (size_t v = 1; v < b->via.size(); ++v)
                    line += mount_field_text(device_node(b->via[v])) + " on ";
                line += device + "; ";
            }
            // As the task table's FILE column shows a file.
            const std::string file = qk_printable(b->file);
            if (b->lower < 0) {
                line += device + " is the file " + file + ", on a mount not known";
            } else {
                line += device + " is a file on " +
                        mount_field_text(scan.mounts[static_cast<size_t>(b->lower)].path);
                if (mount_hung(scan, b->lower)) line += ", which is hung";
                line += " (" + file + ")";
                if (std::find(order.begin(), order.end(), b->lower) == order.end())
                    order.push_back(b->lower);
            }
            lines.push_back(line);
        }
    }
    return lines;
}
