// The block devices behind mounts and kernel threads, on fake /proc and /sys trees: the names
// of the kernel threads that work for one device, the mount each counts against, and the walk
// from a mount through partitions and stacked devices to the loop devices' files.
#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "proc/kernel_threads.h"
#include "proc/tasks.h"
#include "support/fake_proc.h"
#include "why/backing_lines.h"
#include "why/output_json.h"
#include "why/output_prometheus.h"
#include "why/output_text.h"
#include "why/summary.h"
#include "why_run.h"

using namespace hs_test;

namespace {

constexpr unsigned long kKernelThreadFlags = 0x04208040;

// ---- The names of kernel threads -------------------------------------------------------

struct NameCase {
    const char* comm;
    const char* name; // the device named by name; null: by number, or none
    unsigned dev;     // by number
    bool names_one;
};

class KernelThreadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(KernelThreadName, NamesItsDevice) {
    const NameCase& c = GetParam();
    ThreadDevice d;
    ASSERT_EQ(kernel_thread_device(c.comm, &d), c.names_one) << c.comm;
    if (!c.names_one) return;
    EXPECT_EQ(d.name, c.name ? c.name : "") << c.comm;
    EXPECT_EQ(d.dev, c.name ? 0u : c.dev) << c.comm;
}

INSTANTIATE_TEST_SUITE_P(
    Names, KernelThreadName,
    ::testing::Values(
        NameCase{"jbd2/loop0-8", "loop0", 0, true}, NameCase{"jbd2/sda1-8", "sda1", 0, true},
        NameCase{"jbd2/dm-10-8", "dm-10", 0, true},
        // cut at 15 bytes by an older kernel: after the "-", or before it
        NameCase{"jbd2/nvme0n1p1-", "nvme0n1p1", 0, true},
        NameCase{"jbd2/nvme0n1p12", "nvme0n1p12", 0, true},
        NameCase{"kworker/u61:2+flush-7:0", nullptr, (7u << 20) | 0, true},
        NameCase{"kworker/u8:0+flush-253:17", nullptr, (253u << 20) | 17, true},
        NameCase{"kworker/u61:1+loop0", "loop0", 0, true},
        NameCase{"kworker/3:2+loop12", "loop12", 0, true}, NameCase{"loop7", "loop7", 0, true},
        // "-": the work it did last, not what it does now
        NameCase{"kworker/3:1-loop0", nullptr, 0, false},
        NameCase{"kworker/2:1-flush-7:0", nullptr, 0, false},
        NameCase{"kworker/u8:1+events_unbound", nullptr, 0, false},
        NameCase{"kworker/u8:1+flush-btrfs-1", nullptr, 0, false},
        NameCase{"kworker/u8:1+flush-7", nullptr, 0, false},
        NameCase{"kworker/0:0", nullptr, 0, false}, NameCase{"jbd2/", nullptr, 0, false},
        NameCase{"jbd2/-8", nullptr, 0, false}, NameCase{"loop", nullptr, 0, false},
        NameCase{"loopy", nullptr, 0, false}, NameCase{"loop0a", nullptr, 0, false},
        NameCase{"ext4lazyinit", nullptr, 0, false}, NameCase{"", nullptr, 0, false}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        std::string name;
        for (const char* p = info.param.comm; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return std::to_string(info.index) + "_" + name;
    });

TEST(DeviceNode, IsTheNodeTheKernelsNameStandsFor) {
    EXPECT_EQ(device_node("loop0"), "/dev/loop0");
    EXPECT_EQ(device_node("dm-0"), "/dev/dm-0");
    EXPECT_EQ(device_node("cciss!c0d0"), "/dev/cciss/c0d0");
}

// ---- Fake trees --------------------------------------------------------------------------

// A mountinfo line of a mount on device MAJ:MIN.
std::string mount_line(int id, const std::string& dev, const std::string& point,
                       const std::string& fstype, const std::string& source) {
    return std::to_string(id) + " 1 " + dev + " / " + point + " rw,relatime - " + fstype + " " +
           source + " rw\n";
}

// A block device in a fake sysfs, laid out as the kernel lays it out: its folder under
// devices/ (a partition's inside its disk's), the link to it in class/block.
void block(const FakeProc& sys, const std::string& name, const std::string& dev,
           const std::string& disk = "") {
    const std::string folder = "devices/virtual/block/" + (disk.empty() ? name : disk + "/" + name);
    sys.file(folder + "/dev", dev + "\n");
    if (!disk.empty()) sys.file(folder + "/partition", "1\n");
    sys.link("class/block/" + name, "../../" + folder);
}

void backing_file(const FakeProc& sys, const std::string& loop, const std::string& file) {
    sys.file("devices/virtual/block/" + loop + "/loop/backing_file", file + "\n");
}

void slave(const FakeProc& sys, const std::string& upper, const std::string& lower) {
    sys.link("devices/virtual/block/" + upper + "/slaves/" + lower, "../../" + lower);
}

FakeTask kernel_thread(int pid, const std::string& comm) {
    FakeTask t;
    t.pid = t.tid = pid;
    t.comm = comm;
    t.flags = kKernelThreadFlags;
    t.exec_start = 1000;
    t.wchan = "io_schedule";
    return t;
}

// A task in read(2) on descriptor 3, a file of mount `mnt_id`.
FakeTask reader(int pid, const std::string& file, int mnt_id, const std::string& mountinfo,
                double exec_start) {
    FakeTask t;
    t.pid = t.tid = pid;
    t.comm = "reader";
    t.exec_start = exec_start;
    t.syscall = "0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n";
    t.wchan = "folio_wait_bit_common";
    t.mountinfo = mountinfo;
    t.fds[3] = {file, "pos:\t0\nflags:\t0100002\nmnt_id:\t" + std::to_string(mnt_id) + "\n"};
    return t;
}

// Scans `proc` with `sys` as its sysfs, the fake trees' x86_64 call numbers whatever the
// machine.
TaskScan scan_of(const FakeProc& proc, const FakeProc& sys) {
    ScanSettings settings;
    settings.arch = SyscallArch::x86_64;
    const int proc_fd = open(proc.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    settings.sys_fd = open(sys.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(proc_fd, 0);
    EXPECT_GE(settings.sys_fd, 0);
    TaskScan scan;
    EXPECT_TRUE(scan_tasks(proc_fd, settings, &scan));
    close(proc_fd);
    close(settings.sys_fd);
    return scan;
}

std::string text_of(const TaskScan& scan) {
    FILE* out = std::tmpfile();
    print_text(out, scan, mount_lines(scan), TextSettings{});
    std::string text = read_stream(out);
    std::fclose(out);
    return text;
}

const StuckTask* find_task(const TaskScan& scan, int tid) {
    for (const StuckTask& t : scan.tasks)
        if (t.tid == tid) return &t;
    return nullptr;
}

// ---- Kernel threads and sync(2) against their mounts -------------------------------------

// The scanning thread's mount namespace: a disk of two partitions of which one is mounted,
// one of which both are, a loop device, and the root.
const std::string kOwnMounts = mount_line(20, "254:0", "/", "ext4", "/dev/vda") +
                               mount_line(30, "8:1", "/srv/a", "ext4", "/dev/sda1") +
                               mount_line(31, "8:17", "/srv/b1", "ext4", "/dev/sdb1") +
                               mount_line(32, "8:18", "/srv/b2", "xfs", "/dev/sdb2") +
                               mount_line(33, "7:0", "/mnt/img", "ext4", "/dev/loop0");

TEST(DeviceThreads, CountAgainstTheMountOfTheirDeviceAndSyncAgainstAll) {
    FakeProc proc, sys;
    proc.file("thread-self/mountinfo", kOwnMounts);
    block(sys, "vda", "254:0");
    block(sys, "sda", "8:0");
    block(sys, "sda1", "8:1", "sda");
    block(sys, "sda2", "8:2", "sda");
    block(sys, "sdb", "8:16");
    block(sys, "sdb1", "8:17", "sdb");
    block(sys, "sdb2", "8:18", "sdb");
    block(sys, "loop0", "7:0");
    block(sys, "loop3", "7:3");
    block(sys, "nvme0n1", "259:0");
    block(sys, "nvme0n1p1", "259:1", "nvme0n1");

    const struct {
        int pid;
        const char* comm;
        const char* mount; // null: not known
    } threads[] = {
        {100, "jbd2/sda1-8", "/srv/a"},
        {101, "kworker/u8:2+flush-8:0", "/srv/a"}, // the disk's one mounted partition
        {102, "kworker/u8:3+flush-8:16", nullptr}, // two partitions mounted: which is not known
        {103, "kworker/u61:1+loop0", "/mnt/img"},
        {104, "loop0", "/mnt/img"},
        {105, "loop3", nullptr},             // not mounted
        {106, "jbd2/nvme0n1p1-8", "/home"},  // in the thread's namespace alone
        {107, "kworker/2:1-loop0", nullptr}, // its last work, not its current one
        {108, "jbd2/sdz1-8", nullptr},       // no such device
        {109, "ext4lazyinit", nullptr},
        {110, "kworker/u8:4+flush-7:0", "/mnt/img"},
    };
    for (const auto& k : threads) {
        FakeTask t = kernel_thread(k.pid, k.comm);
        if (k.pid == 106) t.mountinfo = mount_line(40, "259:1", "/home", "ext4", "/dev/nvme0n1p1");
        proc.task(t);
    }
    // A process named as a loop thread is no kernel thread: its name says nothing.
    FakeTask user = kernel_thread(200, "loop0");
    user.flags = 0x400100;
    user.syscall = "-1 0x7ffc 0x7f38\n";
    proc.task(user);
    // sync(2) waits for every mount.
    FakeTask sync;
    sync.pid = sync.tid = 201;
    sync.comm = "sync";
    sync.exec_start = 500;
    sync.syscall = "162 0x0 0x0 0x0 0x0 0x0 0x0 0x7ffc 0x7f38\n";
    sync.wchan = "folio_wait_bit_common";
    sync.mountinfo = kOwnMounts;
    proc.task(sync);

    const TaskScan scan = scan_of(proc, sys);
    for (const auto& k : threads) {
        const StuckTask* t = find_task(scan, k.pid);
        ASSERT_NE(t, nullptr) << k.comm;
        if (!k.mount) {
            EXPECT_EQ(t->mount, -1)
                << k.comm << " counted against " << scan.mounts[static_cast<size_t>(t->mount)].path;
            EXPECT_EQ(t->mount_from, MountFrom::none) << k.comm;
            continue;
        }
        ASSERT_GE(t->mount, 0) << k.comm;
        EXPECT_EQ(scan.mounts[static_cast<size_t>(t->mount)].path, k.mount) << k.comm;
        EXPECT_EQ(t->mount_from, MountFrom::thread) << k.comm;
    }
    const StuckTask* u = find_task(scan, 200);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->mount, -1);
    const StuckTask* s = find_task(scan, 201);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mount, -1);
    EXPECT_EQ(s->mount_from, MountFrom::all);

    // The outputs: a line of its own for sync, apart from the mounts not known.
    const std::vector<MountLine> lines = mount_lines(scan);
    std::map<std::string, int> tasks_by_line;
    for (const MountLine& m : lines)
        tasks_by_line[m.mount ? m.mount->path : m.all ? "all" : "unknown"] += m.tasks;
    EXPECT_EQ(tasks_by_line,
              (std::map<std::string, int>{
                  {"/srv/a", 2}, {"/mnt/img", 3}, {"/home", 1}, {"all", 1}, {"unknown", 6}}));
    const std::string text = text_of(scan);
    int all_rows = 0;
    for (const std::string& line : split_lines(text)) {
        if (line.rfind("(all mounts) ", 0) != 0) continue;
        ++all_rows;
        std::istringstream f(line.substr(13));
        std::string fstype, source, tasks;
        f >> fstype >> source >> tasks;
        EXPECT_EQ(tasks, "1") << line;
    }
    EXPECT_EQ(all_rows, 1) << text;
    const auto j = nlohmann::json::parse(scan_json(scan, lines, false));
    std::map<int, nlohmann::json> from;
    for (const auto& t : j["tasks"])
        from[t["tid"]] = t["mount_from"];
    EXPECT_EQ(from[100], "thread");
    EXPECT_EQ(from[201], "all");
    EXPECT_TRUE(from[102].is_null());
    int all_lines = 0;
    for (const auto& m : j["mounts"])
        if (m["all_mounts"] == true) {
            ++all_lines;
            EXPECT_TRUE(m["path"].is_null()) << m;
            EXPECT_EQ(m["tasks"], 1) << m;
        }
    EXPECT_EQ(all_lines, 1) << j["mounts"];
    const std::string metrics = prometheus_text(scan, lines);
    EXPECT_NE(metrics.find("hangscope_blocked_tasks_by_mount{mountpoint=\"(all mounts)\","
                           "fstype=\"\",source=\"\"} 1\n"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find(
                  "hangscope_blocked_tasks_by_mount{mountpoint=\"\",fstype=\"\",source=\"\"} 6\n"),
              std::string::npos)
        << metrics;
}

// ---- The walk from a mount to the loop devices' files ------------------------------------

// /srv/vol is device-mapper over two loop devices, whose files are on a FUSE mount and on an
// NFS mount mounted twice at one point; /srv/part is a partition of a loop device whose file
// was deleted; /srv/inner is ext4 on a loop device on a file of /srv/fuse. A mount at
// /srv/fuse/a is a prefix of a file's path in letters only.
const std::string kStack = mount_line(20, "254:0", "/", "ext4", "/dev/vda") +
                           mount_line(21, "0:45", "/srv/fuse", "fuse.hsimage", "hs-image") +
                           mount_line(22, "0:50", "/srv/nfs", "nfs4", "server:/old") +
                           mount_line(23, "253:0", "/srv/vol", "ext4", "/dev/mapper/vg-lv") +
                           mount_line(24, "259:5", "/srv/part", "ext4", "/dev/loop2p1") +
                           mount_line(25, "0:60", "/srv/fuse/a", "tmpfs", "tmpfs") +
                           mount_line(26, "0:61", "/srv/nfs", "nfs4", "server:/new") +
                           mount_line(27, "7:4", "/srv/inner", "ext4", "/dev/loop4") +
                           mount_line(28, "7:5", "/srv/loose", "ext4", "/dev/loop5");

void stacked_sys(const FakeProc& sys) {
    block(sys, "vda", "254:0");
    block(sys, "dm-0", "253:0");
    for (int i = 0; i < 6; ++i)
        block(sys, "loop" + std::to_string(i), "7:" + std::to_string(i));
    block(sys, "loop2p1", "259:5", "loop2");
    slave(sys, "dm-0", "loop0");
    slave(sys, "dm-0", "loop1");
    backing_file(sys, "loop0", "/srv/fuse/a.img");
    backing_file(sys, "loop1", "/srv/nfs/b.img");
    backing_file(sys, "loop2", "/gone/c.img (deleted)");
    backing_file(sys, "loop3", "/srv/inner/d.img");
    backing_file(sys, "loop4", "/srv/fuse/inner.img");
    // Not mounted from here: a file that no mount point of this namespace holds.
    backing_file(sys, "loop5", "inaccessible");
}

TEST(Backing, FromAMountThroughPartitionsAndStackedDevicesToTheFilesAndTheirMounts) {
    FakeProc proc, sys;
    stacked_sys(sys);
    proc.file("thread-self/mountinfo", kStack);
    proc.self_exec_start(10000);
    proc.task(reader(300, "/srv/vol/x", 23, kStack, 1000));
    proc.task(reader(301, "/srv/part/y", 24, kStack, 2000));
    proc.task(reader(302, "/srv/fuse/z", 21, kStack, 3000)); // the FUSE mount hangs too
    proc.task(reader(303, "/srv/loose/w", 28, kStack, 4000));
    const TaskScan scan = scan_of(proc, sys);

    const std::string text = text_of(scan);
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(text))
        if (line.find(" is a file on ") != std::string::npos ||
            line.find(" is the file ") != std::string::npos)
            lines.push_back(line);
    // The table's mounts in its order (longest blocked first), then the lower ones reached.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "/srv/vol: /dev/dm-0 is on /dev/loop0; /dev/loop0 is a file on "
                         "/srv/fuse, which is hung (/srv/fuse/a.img)",
                         "/srv/vol: /dev/dm-0 is on /dev/loop1; /dev/loop1 is a file on "
                         "/srv/nfs (/srv/nfs/b.img)",
                         "/srv/part: /dev/loop2p1 is on /dev/loop2; /dev/loop2 is a file on / "
                         "(/gone/c.img (deleted))",
                         "/srv/loose: /dev/loop5 is the file inaccessible, on a mount not known",
                     }))
        << text;

    const auto j = nlohmann::json::parse(scan_json(scan, mount_lines(scan), false));
    std::map<std::string, nlohmann::json> backing;
    for (const auto& m : j["mounts"])
        if (m["path"].is_string()) backing[m["path"]] = m["backing"];
    EXPECT_EQ(backing["/srv/vol"], nlohmann::json({{"device", "/dev/loop0"},
                                                   {"file", "/srv/fuse/a.img"},
                                                   {"mount", "/srv/fuse"},
                                                   {"hung", true},
                                                   {"via", {"/dev/dm-0"}}}));
    EXPECT_EQ(backing["/srv/part"], nlohmann::json({{"device", "/dev/loop2"},
                                                    {"file", "/gone/c.img (deleted)"},
                                                    {"mount", "/"},
                                                    {"hung", false},
                                                    {"via", {"/dev/loop2p1"}}}));
    EXPECT_EQ(backing["/srv/loose"], nlohmann::json({{"device", "/dev/loop5"},
                                                     {"file", "inaccessible"},
                                                     {"mount", nullptr},
                                                     {"hung", false},
                                                     {"via", nlohmann::json::array()}}));
    EXPECT_TRUE(backing["/srv/fuse"].is_null());
    // Of two mounts at one point the later one, on top, holds the file.
    for (const BackingFile& b : scan.backing)
        if (b.device == "loop1") {
            ASSERT_GE(b.lower, 0);
            EXPECT_EQ(scan.mounts[static_cast<size_t>(b.lower)].source, "server:/new");
        }
}

// A loop device on a file of a mount that is itself on a loop device over a hung mount: the
// middle mount hangs through the one below it, and the text follows the chain down.
TEST(Backing, AChainOfLoopDevicesIsFollowedToTheHungMountAtItsEnd) {
    FakeProc proc, sys;
    stacked_sys(sys);
    const std::string mounts = kStack + mount_line(29, "7:3", "/srv/top", "ext4", "/dev/loop3");
    proc.file("thread-self/mountinfo", mounts);
    proc.self_exec_start(10000);
    proc.task(reader(300, "/srv/top/x", 29, mounts, 1000));
    proc.task(reader(301, "/srv/fuse/z", 21, mounts, 2000));
    const TaskScan scan = scan_of(proc, sys);
    const std::string text = text_of(scan);
    EXPECT_NE(text.find("\n/srv/top: /dev/loop3 is a file on /srv/inner, which is hung "
                        "(/srv/inner/d.img)\n/srv/inner: /dev/loop4 is a file on /srv/fuse, "
                        "which is hung (/srv/fuse/inner.img)\n"),
              std::string::npos)
        << text;
}

// The program itself reads the sysfs tree --sys names, and refuses one it cannot read.
TEST(Backing, TheProgramReadsTheSysfsTreeItIsGiven) {
    FakeProc proc, sys;
    stacked_sys(sys);
    proc.file("thread-self/mountinfo", kStack);
    proc.task(reader(300, "/srv/vol/x", 23, kStack, 1000));
    const why_test::WhyRun run =
        why_test::run_why({"--json", "--proc", proc.root().string(), "--sys", sys.root().string()});
    ASSERT_EQ(run.status, 1) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    ASSERT_FALSE(j["mounts"].empty()) << run.out;
    EXPECT_EQ(j["mounts"][0]["path"], "/srv/vol");
    EXPECT_EQ(j["mounts"][0]["backing"]["device"], "/dev/loop0") << j["mounts"][0];

    const std::string missing = sys.root().string() + "/none";
    const why_test::WhyRun bad =
        why_test::run_why({"--proc", proc.root().string(), "--sys", missing});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "hangscope-why: cannot read " + missing + ": No such file or directory\n");
}

} // namespace
