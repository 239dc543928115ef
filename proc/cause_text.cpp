/*
 * Words a scan's results on FUSE connections and loop devices. The server list puts each process's
 * state, turned into words, after its pid and name. The sentence on a backing file comes as typed
 * pieces in reading order, spaces and punctuation included, so that joining their texts gives the
 * whole sentence.
 */
#include "proc/cause_text.h"

#include <cstdio>

#include "proc/backing.h"
#include "proc/block_devices.h"

std::string state_words(char state) {
    switch (state) {
    case 'R':
        return "running";
    case 'S':
        return "sleeping";
    case 'D':
        return "in state D";
    case 'T':
        return "stopped";
    case 't':
        return "traced";
    case 'Z':
        return "zombie";
    case 'X':
        return "dead";
    case 0:
        return "gone";
    }
    return std::string("in state ") + state;
}

std::string fuse_servers_text(const FuseConnection& c) {
    if (!c.servers_known) return "server not known";
    if (c.servers.empty()) return "none";
    std::string text;
    for (const FuseServer& s : c.servers) {
        if (!text.empty()) text += ", ";
        text += std::to_string(s.pid) + " " + s.name + " " + state_words(s.state);
    }
    return text;
}

const char* const kNoFuseServer =
    "no process holds its FUSE connection: only aborting it releases the waiters";

std::string fuse_abort_command(unsigned id) {
    // The longest id, 4294967295, makes 50 characters and the terminator, so the command is not
    // cut short.
    char text[80];
    std::snprintf(text, sizeof text, "echo 1 > /sys/fs/fuse/connections/%u/abort", id);
    return text;
}

std::vector<CausePiece> backing_sentence(const TaskScan& scan, const BackingFile& b) {
    const CausePiece device = {device_node(b.device), CausePiece::device};
    std::vector<CausePiece> out;
    if (!b.via.empty()) {
        out.push_back({device_node(b.via[0]), CausePiece::device});
        out.push_back({" is on "});
        // With dm-1 and dm-0 in `via` above loop0, the pieces read "dm-1 is on dm-0 on loop0; ",
        // and loop0 is named again to open the next clause.
        for (size_t v = 1; v < b.via.size(); ++v) {
            out.push_back({device_node(b.via[v]), CausePiece::device});
            out.push_back({" on "});
        }
        out.push_back(device);
        out.push_back({"; "});
    }
    out.push_back(device);
    // Must return before `lower` is used as an index: cast to size_t, -1 would be far past the end
    // of scan.mounts.
    if (b.lower < 0) {
        out.push_back({" is the file "});
        out.push_back({b.file, CausePiece::file});
        out.push_back({", on a mount not known"});
        return out;
    }
    out.push_back({" is a file on "});
    out.push_back({scan.mounts[static_cast<size_t>(b.lower)].path, CausePiece::mount});
    if (mount_hung(scan, b.lower)) out.push_back({", which is hung"});
    out.push_back({" ("});
    out.push_back({b.file, CausePiece::file});
    out.push_back({")"});
    return out;
}
