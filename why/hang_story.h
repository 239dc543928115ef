#pragma once
// The story of each hang in a text watch: one line when a mount first has stuck tasks, and one
// when it has none left, so that the watch's log tells when a hang began and ended.
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "proc/tasks.h"

class HangStory {
  public:
    // The lines of this scan: "MOUNT: hang started 12.0s ago, 2 tasks" for a mount that has
    // stuck tasks now and had none at the last scan; "MOUNT: clear after 52.3s, 6 tasks" for
    // one that had and has none now (the time from the first task's block, the tasks all
    // those seen stuck on it).
    std::vector<std::string> update(const TaskScan& scan);

  private:
    using Key = std::tuple<std::string, std::string, std::string>; // path, fstype, source
    struct Hang {
        Key key;
        double started; // monotonic seconds
        std::set<std::pair<int, int>> tasks;
        bool seen; // in this scan
    };
    std::vector<Hang> hangs_;
};
