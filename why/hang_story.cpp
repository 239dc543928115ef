/*
 * Turns successive scans into log lines about hangs that begin and end. update marks the known
 * hangs unseen, matches the scan's stuck tasks to them by mount, then reports the hangs it added
 * and those no task matched, and drops the latter. hangs_ carries start times and tasks from one
 * scan to the next.
 */
#include "why/hang_story.h"

#include <algorithm>
#include <cstdio>

#include "why/output_text.h"

namespace {

std::string tasks_text(size_t n) {
    return std::to_string(n) + (n == 1 ? " task" : " tasks");
}

} // namespace

std::vector<std::string> HangStory::update(const TaskScan& scan) {
    for (Hang& h : hangs_)
        h.seen = false;
    std::vector<std::string> lines;
    // Hangs from this index on are new in this scan, as push_back leaves the older ones in front.
    size_t known = hangs_.size();
    for (const StuckTask& t : scan.tasks) {
        if (t.mount < 0) continue;
        const MountEntry& m = scan.mounts[static_cast<size_t>(t.mount)];
        const Key key{m.path, m.fstype, m.source};
        auto h =
            std::find_if(hangs_.begin(), hangs_.end(), [&](const Hang& x) { return x.key == key; });
        if (h == hangs_.end()) {
            hangs_.push_back(Hang{key, scan.monotonic, {}, false});
            h = hangs_.end() - 1;
        }
        h->seen = true;
        h->tasks.insert({t.pid, t.tid});
        // The earliest block wins: a task blocked 12 s at clock 500 puts the start at 488, and a
        // clear at 540.3 reads 52.3s.
        if (t.blocked_source != BlockedSource::none)
            h->started = std::min(h->started, scan.monotonic - t.blocked_seconds);
    }
    char buf[64];
    for (size_t i = known; i < hangs_.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%.1fs", scan.monotonic - hangs_[i].started);
        lines.push_back(mount_field_text(std::get<0>(hangs_[i].key)) + ": hang started " + buf +
                        " ago, " + tasks_text(hangs_[i].tasks.size()));
    }
    for (const Hang& h : hangs_) {
        if (h.seen) continue;
        std::snprintf(buf, sizeof buf, "%.1fs", scan.monotonic - h.started);
        lines.push_back(mount_field_text(std::get<0>(h.key)) + ": clear after " + buf + ", " +
                        tasks_text(h.tasks.size()));
    }
    hangs_.erase(
        std::remove_if(hangs_.begin(), hangs_.end(), [](const Hang& h) { return !h.seen; }),
        hangs_.end());
    return lines;
}
