#include "why/backing_lines.h"

#include <algorithm>

#include "proc/cause_text.h"
#include "proc/printable.h"
#include "why/output_text.h"

int mount_index_of(const TaskScan& scan, const MountLine& line) {
    if (!line.mount || scan.mounts.empty()) return -1;
    return static_cast<int>(line.mount - scan.mounts.data());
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
            std::string line = point + ": ";
            // The file as the task table's FILE column shows one, devices as mounts' sources.
            for (const CausePiece& piece : backing_sentence(scan, *b))
                line += piece.kind == CausePiece::words  ? piece.text
                        : piece.kind == CausePiece::file ? qk_printable(piece.text)
                                                         : mount_field_text(piece.text);
            if (b->lower >= 0 && std::find(order.begin(), order.end(), b->lower) == order.end())
                order.push_back(b->lower);
            lines.push_back(line);
        }
    }
    return lines;
}
