// hangscope-why on a real failing disk (failing_disk.h): ext4 on a loop device whose image is
// a file on a FUSE mount that stopped answering. The waiters count against the ext4 mount, the
// kernel's threads for the loop device against it by their names, sync against all mounts,
// and the output names the hung FUSE mount behind the loop device as the cause.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "failing_disk.h"
#include "support/dead_mount_test.h"
#include "support/ps.h"
#include "why_run.h"

using hs_test::ps_field;
using hs_test::ps_output;
using hs_test::wait_until;
using namespace why_test;

namespace {

// Whether the kernel thread `comm` names the loop device `name` (minor `minor`) by its name or
// number, as the kernel names the threads that work for it.
bool works_for(const std::string& comm, const std::string& name, int minor) {
    if (comm == "jbd2/" + name + "-8" || comm == name) return true;
    if (comm.rfind("kworker/", 0) != 0) return false;
    const std::string work =
        comm.substr(comm.find('+') == std::string::npos ? comm.size() : comm.find('+'));
    return work == "+" + name || work == "+flush-7:" + std::to_string(minor);
}

// The kernel threads that ps shows in state D working for the loop device.
std::set<std::string> threads_in_d(const FailingDisk& disk) {
    std::set<std::string> names;
    for (const std::string& line : hs_test::split_lines(ps_output("-e -o stat=,comm="))) {
        std::istringstream f(line);
        std::string stat, comm;
        f >> stat >> comm;
        if (stat.rfind('D', 0) == 0 && works_for(comm, disk.loop_name(), disk.loop_minor()))
            names.insert(comm);
    }
    return names;
}

class FailingDiskTest : public hs_test::DeadMountTest,
                        public ::testing::WithParamInterface<bool> {};

TEST_P(FailingDiskTest, TheWaitersCountAgainstTheDiskAndTheHungMountBehindItIsNamed) {
    hs_test::TempDir dir;
    FailingDisk disk(dir.path(), GetParam());
    ASSERT_EQ(disk.error(), "");
    disk.stop();
    const std::string ext4 = disk.ext4_point();
    // Files that exist: opened without a lookup on the disk, and not truncated.
    const pid_t writer = disk.start({"dd", "if=/dev/zero", "of=" + ext4 + "/a", "bs=4k",
                                     "count=256", "conv=notrunc,fsync", "status=none"})
                             .pid();
    const pid_t reader = disk.start({"dd", "if=" + ext4 + "/b", "of=/dev/null", "bs=4k", "count=1",
                                     "iflag=direct", "status=none"})
                             .pid();
    const pid_t syncer = disk.start({"sync"}).pid();
    for (const pid_t pid : {writer, reader})
        ASSERT_TRUE(wait_until([&] { return ps_field(pid, "stat").rfind('D', 0) == 0; }, 30))
            << pid << " did not reach state D: " << ps_field(pid, "stat");
    // sync waits for every mount of the machine: in a FUSE wait (state S) where another
    // program's FUSE mount hangs too.
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string stat = ps_field(syncer, "stat");
            return stat.rfind('D', 0) == 0 || stat.rfind('S', 0) == 0;
        },
        30));

    const nlohmann::json expected_backing = {{"device", disk.loop()},
                                             {"file", disk.image()},
                                             {"mount", disk.fuse_point()},
                                             {"hung", true},
                                             {"via", nlohmann::json::array()}};
    std::set<std::string> counted; // the kernel threads for the loop device listed
    std::string last;
    auto complete = [&] {
        const std::set<std::string> before = threads_in_d(disk);
        const WhyRun run = run_why({"--json"});
        const std::set<std::string> after = threads_in_d(disk);
        last = run.out + run.err;
        if (run.status != 1) return false;
        const auto scan = nlohmann::json::parse(run.out);
        for (const pid_t pid : {writer, reader}) {
            const auto t = task_of(scan, pid);
            if (t.is_null() || t["mount"].is_null() || t["mount"]["path"] != ext4 ||
                t["mount_from"] != "fd")
                return false;
        }
        const auto s = task_of(scan, syncer);
        if (s.is_null() || !s["mount"].is_null() || s["mount_from"] != "all") return false;
        bool backing = false;
        for (const auto& m : scan["mounts"])
            if (m["path"] == ext4) backing = m["backing"] == expected_backing;
        if (!backing) return false;
        std::set<std::string> listed;
        for (const auto& t : scan["tasks"]) {
            const std::string comm = t["comm"];
            if (!works_for(comm, disk.loop_name(), disk.loop_minor())) continue;
            // Every one of them counted against the ext4 mount, by its device.
            EXPECT_EQ(t["mount_from"], "thread") << t;
            EXPECT_EQ(t["mount"]["path"], ext4) << t;
            listed.insert(comm);
        }
        counted.insert(listed.begin(), listed.end());
        // A thread that ps shows in state D before and after the scan is in it.
        for (const std::string& comm : before)
            if (after.count(comm) && !listed.count(comm)) return false;
        return !counted.empty();
    };
    ASSERT_TRUE(wait_until(complete, 60, 200)) << last;
    std::cout << "kernel threads counted against " << ext4 << ":";
    for (const std::string& comm : counted)
        std::cout << " " << comm;
    std::cout << "\n";

    // The table names the hung FUSE mount behind the loop device as the cause.
    const WhyRun text = run_why({});
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_NE(text.out.find("\n" + ext4 + ": " + disk.loop() + " is a file on " +
                            disk.fuse_point() + ", which is hung (" + disk.image() + ")\n"),
              std::string::npos)
        << text.out;
    bool all_row = false;
    for (const std::string& line : hs_test::split_lines(text.out))
        all_row = all_row || line.rfind("(all mounts) ", 0) == 0;
    EXPECT_TRUE(all_row) << text.out;

    EXPECT_TRUE(disk.end()) << "a waiter, the loop device or the FUSE server did not end";
    EXPECT_EQ(hs_test::mount_minor(disk.fuse_point(), nullptr), -1);
    EXPECT_EQ(hs_test::mount_minor(ext4, nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Loop, FailingDiskTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DirectIo" : "Buffered";
                         });

} // namespace
