// The mount lines of a scan: longest blocked first, then the mount with more tasks, then by
// path; a mount whose tasks have no known time after those with one; the tasks whose mount is
// not known last of all, whatever order the scan found them in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "why/summary.h"

namespace {

struct Task {
    const char* mount; // null: not known
    double blocked;    // -1: no known time
};

TEST(MountLines, LongestBlockedFirst) {
    const std::vector<const char*> paths = {"/a", "/b", "/c", "/d", "/e"};
    TaskScan scan;
    for (const char* p : paths) {
        MountEntry m;
        m.path = p;
        m.fstype = "nfs4";
        scan.mounts.push_back(m);
    }
    const Task tasks[] = {{"/a", 5},  {nullptr, 900}, {"/d", -1}, {"/b", 50},
                          {"/e", 50}, {"/e", 1},      {"/c", 50}, {"/d", -1},
                          {"/c", 2},  {"/e", 3},      {"/c", 40}, {"/a", 4}};
    for (const Task& t : tasks) {
        StuckTask s;
        for (size_t i = 0; t.mount && i < paths.size(); ++i)
            if (std::string(paths[i]) == t.mount) s.mount = static_cast<int>(i);
        if (t.blocked >= 0) {
            s.blocked_seconds = t.blocked;
            s.blocked_source = BlockedSource::scheduler;
        }
        scan.tasks.push_back(s);
    }
    const std::vector<MountLine> lines = mount_lines(scan);
    struct Line {
        std::string path;
        int tasks;
        double longest;
    };
    std::vector<Line> got;
    for (const MountLine& l : lines)
        got.push_back({l.mount ? l.mount->path : "(not known)", l.tasks, l.longest_seconds});
    // /c and /e: 50 s and three tasks each, by path; /b 50 s with one; /d no time known.
    const std::vector<Line> want = {{"/c", 3, 50}, {"/e", 3, 50}, {"/b", 1, 50},
                                    {"/a", 2, 5},  {"/d", 2, -1}, {"(not known)", 1, 900}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].path, want[i].path);
        EXPECT_EQ(got[i].tasks, want[i].tasks);
        EXPECT_EQ(got[i].longest, want[i].longest);
    }
}

} // namespace
