// The scan and its three outputs on fake /proc trees: every task in state D, what it waits
// on, and hostile names and lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "promtool.h"
#include "support/fake_proc.h"
#include "support/process.h"
#include "why/output_json.h"
#include "why/output_prometheus.h"
#include "why/output_text.h"
#include "why/summary.h"
#include "proc/printable.h"
#include "proc/fuse_servers.h"
#include "proc/tasks.h"

using namespace hs_test;

namespace {

// Mount table shared by the fake readers below. The first argument is the mount id that a
// descriptor's fdinfo names in its mnt_id line, so "mnt_id: 40" leads to /srv/nfs and "mnt_id: 41"
// to the USB disk. The \040 is the octal escape that mountinfo uses for a space; the scan is
// expected to give that path back as "/media/usb disk".
const std::string kNfs = mountinfo_line(22, "/", "ext4", "/dev/sda1") +
                         mountinfo_line(40, "/srv/nfs", "nfs4", "server:/export") +
                         mountinfo_line(41, "/media/usb\\040disk", "vfat", "/dev/sdb1");

// The fake trees give x86_64 call numbers, whatever the machine.
TaskScan scan_of(const FakeProc& tree, ScanSettings settings = {}) {
    // This overwrites whatever arch the caller put into its settings. A test about another
    // architecture therefore has to open the tree and call scan_tasks itself, as
    // TheCallTableOfA32BitTask does. The settings are a copy, but the pointers in them (watch,
    // stat_files) still lead to the caller's objects, which is how several scans share what they
    // remember.
    settings.arch = SyscallArch::x86_64;
    TaskScan scan;
    const int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a TaskScan.
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(scan_tasks(fd, settings, &scan));
    close(fd);
    return scan;
}

// The table of the scan, line by line.
std::vector<std::string> text_lines(const TaskScan& scan, const TextSettings& settings) {
    // print_text writes to a FILE*, so the table goes through a temporary file and is read back
    // from the same stream. The file of tmpfile has no name to clean up and is gone at fclose,
    // which is why the lines are copied out before that.
    FILE* out = std::tmpfile();
    print_text(out, scan, mount_lines(scan), settings);
    std::vector<std::string> lines = hs_test::split_lines(hs_test::read_stream(out));
    std::fclose(out);
    return lines;
}

// The pointer leads into scan.tasks, so it holds just as long as the caller's scan lives and its
// task list is not changed; do not pass a temporary scan and keep the result. A missing tid gives
// nullptr, and the tests assert against that before they read a field.
const StuckTask* find_task(const TaskScan& scan, int tid) {
    for (const StuckTask& t : scan.tasks)
        if (t.tid == tid) return &t;
    return nullptr;
}

// A reader stuck in read(2) on a file of the NFS mount: the common case, with every file.
FakeTask nfs_reader(int pid, int tid, double exec_start) {
    FakeTask t;
    t.pid = pid;
    t.tid = tid;
    t.comm = "reader";
    t.exec_start = exec_start;
    // The layout of /proc/<pid>/syscall: the call number, six arguments, then the stack and the
    // instruction pointer. Number 0 is read on x86_64 and its first argument, 0x3, is the
    // descriptor, which is why the file of the wait is put into fds[3] below.
    t.syscall = "0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n";
    t.wchan = "rpc_wait_bit_killable";
    t.mountinfo = kNfs;
    // The link target gives the file name and the mnt_id line gives the mount: 40 is the /srv/nfs
    // line of kNfs. Tests that change the mount table have to keep the two ids in step, or the
    // file is known and its mount is not.
    t.fds[3] = {"/srv/nfs/data/big file", "pos:\t0\nflags:\t0100000\nmnt_id:\t40\nino:\t9\n"};
    return t;
}

// The main thread of a process of `threads` threads, asleep.
FakeTask sleeping_main(int pid, const std::string& comm, int threads) {
    // The state S keeps this task out of the list in the tests that use it, while its name still
    // serves as the process name of the stuck threads that share its pid.
    FakeTask t;
    t.pid = t.tid = pid;
    t.comm = comm;
    t.state = 'S';
    t.threads = threads;
    return t;
}

TEST(Scan, EveryTaskInStateDWithWhatItWaitsOn) {
    FakeProc tree;
    // The scanner's own exec_start is the "now" that blocked times are measured from, in
    // milliseconds. The reader last ran at 88000, so it has been blocked for (100000 - 88000) /
    // 1000 = 12 seconds.
    tree.self_exec_start(100000.0);
    tree.task(nfs_reader(100, 100, 88000.0));
    // A process whose main thread sleeps and whose worker thread is stuck.
    const FakeTask main_thread = sleeping_main(200, "server", 3);
    tree.task(main_thread);
    // A thread has its pid and tid apart: this is thread 201 of process 200. Its exec_start of
    // 99000.5 gives (100000 - 99000.5) / 1000 = 0.9995 seconds, which shows that the fraction of a
    // millisecond is kept.
    FakeTask worker = nfs_reader(200, 201, 99000.5);
    worker.comm = "io-worker";
    worker.syscall = "74 0x3 0x0 0x0 0x0 0x0 0x0 0x7ffc 0x7f38\n"; // fsync
    // Replaces the NFS file that nfs_reader put under descriptor 3, so that the two stuck tasks
    // wait on different mounts and the mount table below gets two lines.
    worker.fds[3] = {"/media/usb disk/log", "pos:\t0\nmnt_id:\t41\n"};
    tree.task(worker);
    FakeTask idle = main_thread;
    idle.tid = 202;
    idle.comm = "idle";
    tree.task(idle);
    // Running processes and entries that are no processes.
    FakeTask running = main_thread;
    running.pid = running.tid = 300;
    running.state = 'R';
    running.threads = 1;
    tree.task(running);
    tree.file("uptime", "1000.0 2000.0\n");
    // Both entries have a stat in state D, so taking either for a process would raise the count
    // above 2. A name counts as a pid when the whole of it is digits: "self" has none, and "12abc"
    // merely starts with them.
    tree.file("self/stat", stat_line("1", "self", 'D'));
    tree.file("12abc/stat", stat_line("12", "abc", 'D'));

    const TaskScan scan = scan_of(tree);
    // Tasks 100 and 201. The sleeping main thread 200, the idle thread 202 and the running process
    // 300 were read from the same tree and must not be listed.
    ASSERT_EQ(scan.tasks.size(), 2u);
    const StuckTask* r = find_task(scan, 100);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pid, 100);
    EXPECT_STREQ(r->comm, "reader");
    EXPECT_STREQ(r->process, "reader");
    EXPECT_STREQ(r->wchan, "rpc_wait_bit_killable");
    EXPECT_EQ(r->blocked_source, BlockedSource::scheduler);
    EXPECT_DOUBLE_EQ(r->blocked_seconds, 12.0);
    EXPECT_STREQ(r->syscall_name, "read");
    EXPECT_EQ(r->fd, 3);
    EXPECT_EQ(r->file, "/srv/nfs/data/big file");
    // The mount is an index into scan.mounts, with -1 for a mount that is not known, so it has to
    // be checked before it is used as an index.
    ASSERT_GE(r->mount, 0);
    EXPECT_EQ(scan.mounts[r->mount].path, "/srv/nfs");
    EXPECT_EQ(scan.mounts[r->mount].fstype, "nfs4");
    EXPECT_EQ(scan.mounts[r->mount].source, "server:/export");

    const StuckTask* w = find_task(scan, 201);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pid, 200);
    EXPECT_STREQ(w->comm, "io-worker");
    // The name of the thread and the name of its process are kept apart: comm comes from thread
    // 201 itself, the process name from the main thread 200, though that one is asleep and not
    // listed.
    EXPECT_STREQ(w->process, "server");
    EXPECT_STREQ(w->syscall_name, "fsync");
    EXPECT_NEAR(w->blocked_seconds, 0.9995, 1e-9);
    ASSERT_GE(w->mount, 0);
    // The path is compared with a real space in it, so the \040 of the mount table has been
    // decoded by now.
    EXPECT_EQ(scan.mounts[w->mount].path, "/media/usb disk");

    // Mount lines: longest blocked first.
    const std::vector<MountLine> lines = mount_lines(scan);
    // One line for each mount that a stuck task waits on. The root mount is in the mount table of
    // both tasks but no task waits on it, so it gets no line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].mount->path, "/srv/nfs");
    EXPECT_EQ(lines[0].tasks, 1);
    EXPECT_DOUBLE_EQ(lines[0].longest_seconds, 12.0);
    EXPECT_EQ(lines[1].mount->path, "/media/usb disk");
}

// One stuck task per row, each with one thing about it the scan must get right.
TEST(Scan, WhatATaskWaitsOn) {
    // The rows are filled by position, so the order of these fields matters. When listed is false
    // the loop stops after counting the tasks, and the remaining values of the row are not looked
    // at.
    struct Row {
        const char* name;
        FakeTask task;
        bool listed;
        std::string comm;
        const char* syscall; // null: none
        // Three different answers meet in this number: -2 when no call can be told, -1 when the
        // kernel says that the task is in no call (a page fault), and 0 or more for a call, even
        // one without a name such as 999.
        long syscall_nr;     // -2: unknown
        int fd;
        const char* file;
        const char* mount; // null: none
        const char* wchan;
    };
    auto reader = nfs_reader(10, 10, 1000);
    // Each row starts from a fresh copy of the same reader and changes one thing about it, so a
    // failing row points straight at that change. The copy matters: a change made to reader itself
    // would leak into the rows that follow.
    auto with = [&](auto change) {
        FakeTask t = reader;
        change(t);
        return t;
    };
    std::vector<Row> rows = {
        {"plain", reader, true, "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"a name with ), spaces and a line feed", with([](FakeTask& t) { t.comm = "a) D (b\nc"; }),
         true, "a) D (b\nc", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"a name that fakes the state", with([](FakeTask& t) {
             // The stat line then reads "(x) D (y) S": the name is not escaped and may hold
             // parentheses. The state has to be taken after the last closing parenthesis; a search
             // from the front would find the D inside the name and list a task that merely sleeps.
             t.comm = "x) D (y";
             t.state = 'S';
         }),
         false, "", nullptr, -2, -1, "", nullptr, ""},
        {"a name of 70 characters is cut to 63",
         with([](FakeTask& t) { t.comm = std::string(70, 'n'); }), true, std::string(63, 'n'),
         "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs", "rpc_wait_bit_killable"},
        {"a kernel thread makes no system call", with([](FakeTask& t) {
             // The syscall line of this task is all zeros and, taken at its word, would be call 0,
             // read, on descriptor 0. For a kernel thread the expected answer is no call, no
             // descriptor and no file, while its wait channel is still reported.
             t.comm = "kworker/u8:3";
             t.flags = 0x04208040;
             t.syscall = "0 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x0\n";
         }),
         true, "kworker/u8:3", nullptr, -2, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"a page fault is in no call", with([](FakeTask& t) { t.syscall = "-1 0x7ffc 0x7f38\n"; }),
         true, "reader", nullptr, -1, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"a number without a name",
         with([](FakeTask& t) { t.syscall = "999 0x3 0 0 0 0 0 0 0\n"; }), true, "reader", nullptr,
         999, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"a call on no descriptor",
         with([](FakeTask& t) { t.syscall = "61 0xffffffff 0 0 0 0 0 0 0\n"; }), true, "reader",
         "wait4", 61, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"running", with([](FakeTask& t) { t.syscall = "running\n"; }), true, "reader", nullptr, -2,
         -1, "", nullptr, "rpc_wait_bit_killable"},
        {"no syscall file", with([](FakeTask& t) { t.syscall.reset(); }), true, "reader", nullptr,
         -2, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"a descriptor that is gone", with([](FakeTask& t) { t.fds.clear(); }), true, "reader",
         "read", 0, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"a negative descriptor",
         with([](FakeTask& t) { t.syscall = "0 0xfffffffffffffff7 0 0 0 0 0 0 0\n"; }), true,
         "reader", "read", 0, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"high bits above the int",
         with([](FakeTask& t) { t.syscall = "0 0x100000003 0 0 0 0 0 0 0\n"; }), true, "reader",
         "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs", "rpc_wait_bit_killable"},
        {"no fdinfo", with([](FakeTask& t) { t.fds[3].fdinfo = ""; }), true, "reader", "read", 0, 3,
         "/srv/nfs/data/big file", nullptr, "rpc_wait_bit_killable"},
        {"a mount id missing from mountinfo",
         with([](FakeTask& t) { t.fds[3].fdinfo = "mnt_id:\t99\n"; }), true, "reader", "read", 0, 3,
         "/srv/nfs/data/big file", nullptr, "rpc_wait_bit_killable"},
        {"no mountinfo", with([](FakeTask& t) { t.mountinfo.reset(); }), true, "reader", "read", 0,
         3, "/srv/nfs/data/big file", nullptr, "rpc_wait_bit_killable"},
        {"hostile mountinfo lines before the mount", with([](FakeTask& t) {
             // Decoys around the one good line of mount 40: a bare "40", a line with the right id
             // but without the " - " separator, an id 400 that starts with 40, and a text like a
             // mount line in the middle of a 20000-character line. Reading that long line in
             // pieces must not make its rest look like the start of a new line.
             t.mountinfo = "garbage\n\n40\n40 1 0:1 / /wrong rw no-dash\n" +
                           std::string(40000, 'x') +
                           "\n400 1 0:2 / /four-hundred rw - ext4 /dev/x rw\n" +
                           std::string(20000, 'y') + " 40 1 0:3 / /in-a-long-line rw - t s r\n" +
                           mountinfo_line(40, "/srv/nfs", "nfs4", "server:/export");
         }),
         true, "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"the last line without a line feed", with([](FakeTask& t) {
             // The entry wanted ends at the end of the file instead of at a line feed, and 30000
             // characters come before it. A reader that hands out a line when it sees its line
             // feed would lose this one.
             std::string line = mountinfo_line(40, "/srv/nfs", "nfs4", "server:/export");
             line.pop_back();
             t.mountinfo = std::string(30000, 'z') + "\n" + line;
         }),
         true, "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"a wait channel with a line feed", with([](FakeTask& t) { t.wchan = "do_wait\n"; }), true,
         "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs", "do_wait"},
        {"an empty wait channel", with([](FakeTask& t) { t.wchan = ""; }), true, "reader", "read",
         0, 3, "/srv/nfs/data/big file", "/srv/nfs", ""},
        {"no wait channel", with([](FakeTask& t) { t.wchan.reset(); }), true, "reader", "read", 0,
         3, "/srv/nfs/data/big file", "/srv/nfs", ""},
        {"a wait channel the kernel hides", with([](FakeTask& t) { t.wchan = "0"; }), true,
         "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs", ""},
        {"the input of sendfile",
         with([](FakeTask& t) { t.syscall = "40 0x1 0x3 0x0 0x1000 0x0 0x0 0x7ffc 0x7f38\n"; }),
         true, "reader", "sendfile", 40, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"the output of sendfile is a socket",
         with([](FakeTask& t) { t.syscall = "40 0x3 0x1 0x0 0x1000 0x0 0x0 0x7ffc 0x7f38\n"; }),
         true, "reader", "sendfile", 40, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"a stat of a path from a directory descriptor",
         with([](FakeTask& t) { t.syscall = "262 0x3 0x5000 0x6000 0x0 0x0 0x0 0x7ffc 0x7f38\n"; }),
         true, "reader", "newfstatat", 262, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"a stat of a path from the working directory", with([](FakeTask& t) {
             // As a signed number the first argument is -100, which is AT_FDCWD: the path starts
             // at the working directory and there is no descriptor to look up. The row expects fd
             // -1 and no mount, while the call keeps its name.
             t.syscall = "262 0xffffffffffffff9c 0x5000 0x6000 0x0 0x0 0x0 0x7ffc 0x7f38\n";
         }),
         true, "reader", "newfstatat", 262, -1, "", nullptr, "rpc_wait_bit_killable"},
        {"a mount id that is not a decimal number",
         with([](FakeTask& t) { t.fds[3].fdinfo = "mnt_id:\t1e30\n"; }), true, "reader", "read", 0,
         3, "/srv/nfs/data/big file", nullptr, "rpc_wait_bit_killable"},
        {"a file name with control bytes",
         with([](FakeTask& t) { t.fds[3].target = "/srv/nfs/a\x01\x7f\tb"; }), true, "reader",
         "read", 0, 3, "/srv/nfs/a\x01\x7f\tb", "/srv/nfs", "rpc_wait_bit_killable"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProc tree;
        // Reader 10 last ran at 1000, so each listed row has been blocked for (5000 - 1000) / 1000
        // = 4 seconds, whatever else the row changes. The end of the loop checks this.
        tree.self_exec_start(5000);
        tree.task(r.task);
        const TaskScan scan = scan_of(tree);
        // An ASSERT, because tasks[0] is read next and the list may be empty.
        ASSERT_EQ(scan.tasks.size(), r.listed ? 1u : 0u);
        if (!r.listed) continue;
        const StuckTask& t = scan.tasks[0];
        EXPECT_EQ(t.comm, r.comm);
        // A null in the row means that no name is expected. The branches are apart because
        // EXPECT_STREQ is for the text, while the null case can print the unwanted name when it
        // fails.
        if (r.syscall)
            EXPECT_STREQ(t.syscall_name, r.syscall);
        else
            EXPECT_EQ(t.syscall_name, nullptr) << t.syscall_name;
        // A kernel thread may well have a syscall line that was read, so known alone does not say
        // that the number means something. The two conditions together are what the -2 of a row
        // stands for; the -1 of a page fault counts as known.
        EXPECT_EQ(t.syscall.known && !t.kernel_thread, r.syscall_nr != -2);
        if (r.syscall_nr != -2) {
            EXPECT_EQ(t.syscall.nr, r.syscall_nr);
        }
        EXPECT_EQ(t.fd, r.fd);
        EXPECT_EQ(t.file, r.file);
        if (r.mount) {
            ASSERT_GE(t.mount, 0);
            EXPECT_EQ(scan.mounts[t.mount].path, r.mount);
        } else {
            EXPECT_EQ(t.mount, -1);
        }
        // An empty text covers four cases of the rows: the sleeping task's row aside, a wait
        // channel that is empty, one that cannot be read and one that reads "0" all come out as
        // "".
        EXPECT_STREQ(t.wchan, r.wchan);
        EXPECT_EQ(t.blocked_source, BlockedSource::scheduler);
        EXPECT_DOUBLE_EQ(t.blocked_seconds, 4.0);
    }
}

// The time is a difference of two readings, the task's exec_start and the scanner's own. If either
// is missing there is no time at all, shown as source none and -1 seconds, and the task itself
// stays in the list.
TEST(Scan, BlockedTimeNeedsBothSchedFiles) {
    struct Row {
        const char* name;
        // An empty optional means that the sched file is not there, which is a different case from
        // a file that says 0. The row with 0.0 expects a cleared record to count as no record:
        // taken as a time, it would claim 3.5 seconds.
        std::optional<double> task, self;
        BlockedSource source;
        double seconds;
    } rows[] = {
        {"both", 1000.0, 3500.25, BlockedSource::scheduler, 2.50025},
        {"the task ran last on a CPU whose clock is ahead", 3600.0, 3500.0,
         BlockedSource::scheduler, 0},
        {"no sched file for the task", std::nullopt, 3500.0, BlockedSource::none, -1},
        {"a task woken onto another CPU and not yet run there: its record is cleared", 0.0, 3500.0,
         BlockedSource::none, -1},
        {"no sched file for the scanner", 1000.0, std::nullopt, BlockedSource::none, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProc tree;
        if (r.self) tree.self_exec_start(*r.self);
        // The 0 is a placeholder; the row's value, or its absence, replaces it in the next line.
        FakeTask t = nfs_reader(10, 10, 0);
        t.exec_start = r.task;
        tree.task(t);
        const TaskScan scan = scan_of(tree);
        ASSERT_EQ(scan.tasks.size(), 1u);
        EXPECT_EQ(scan.tasks[0].blocked_source, r.source);
        EXPECT_NEAR(scan.tasks[0].blocked_seconds, r.seconds, 1e-9);
    }
}

TEST(Scan, MinBlockedKeepsOnlyTasksKnownToBeBlockedThatLong) {
    FakeProc tree;
    tree.self_exec_start(200000);
    // Written as now minus the time blocked: the exec_start is 70000 and the scan, at 200000,
    // finds 130 seconds.
    tree.task(nfs_reader(10, 10, 200000 - 130000)); // 130 s
    tree.task(nfs_reader(11, 11, 200000 - 5000));   // 5 s
    FakeTask unknown = nfs_reader(12, 12, 0);
    unknown.exec_start.reset();
    tree.task(unknown);
    struct Row {
        double min;
        std::set<int> tids;
    } rows[] = {{0, {10, 11, 12}}, {5, {10, 11}}, {120, {10}}, {130.5, {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.min);
        // A new scan for each row, because keep_blocked_at_least removes tasks from the scan it is
        // given. With one scan for the whole loop, the later rows would see what the earlier ones
        // left.
        TaskScan scan = scan_of(tree);
        keep_blocked_at_least(&scan, r.min);
        std::set<int> tids;
        for (const StuckTask& t : scan.tasks)
            tids.insert(t.tid);
        EXPECT_EQ(tids, r.tids);
    }
}

TEST(Scan, StackFramesWhenAsked) {
    FakeProc tree;
    FakeTask t = nfs_reader(10, 10, 0);
    // The kernel writes an address field in front of each frame, which is the same "[<0>]" on each
    // line here. The expected stack has it taken off and keeps the offsets and the line feeds.
    t.stack = "[<0>] rpc_wait_bit_killable+0x1e/0xa0\n[<0>] __rpc_execute+0x11e/0x3f0\n"
              "[<0>] nfs_file_read+0x6c/0xa0\n";
    tree.task(t);
    FakeTask no_stack = nfs_reader(11, 11, 0);
    tree.task(no_stack);
    ScanSettings settings;
    settings.stack = true;
    const TaskScan scan = scan_of(tree, settings);
    const StuckTask* with = find_task(scan, 10);
    ASSERT_NE(with, nullptr);
    EXPECT_TRUE(with->stack_read);
    EXPECT_EQ(
        with->stack,
        "rpc_wait_bit_killable+0x1e/0xa0\n__rpc_execute+0x11e/0x3f0\nnfs_file_read+0x6c/0xa0\n");
    const StuckTask* without = find_task(scan, 11);
    ASSERT_NE(without, nullptr);
    EXPECT_FALSE(without->stack_read);
    // Task 11 has no stack file, which is expected to be told apart from an empty stack:
    // stack_read is false and the errno is kept, so that the text output can say why there are no
    // frames.
    EXPECT_EQ(without->stack_errno, ENOENT);

    // The last argument adds the "stack" key to the tasks; JsonKeysAndValues passes false and
    // finds no such key. Frames become an array with one string per line, and a stack that could
    // not be read becomes null.
    const std::string json = scan_json(scan, mount_lines(scan), true);
    const auto j = nlohmann::json::parse(json);
    for (const auto& task : j["tasks"]) {
        if (task["tid"] == 10)
            EXPECT_EQ(task["stack"],
                      nlohmann::json({"rpc_wait_bit_killable+0x1e/0xa0",
                                      "__rpc_execute+0x11e/0x3f0", "nfs_file_read+0x6c/0xa0"}));
        else
            EXPECT_TRUE(task["stack"].is_null());
    }
    FILE* out = std::tmpfile();
    // The settings are, in order: print the stacks, the minimum blocked time named in the title,
    // and the name of the proc folder. The last is just text for the messages: "/fake" shows up in
    // the error below although the tree lies elsewhere.
    print_text(out, scan, mount_lines(scan), TextSettings{true, 0, "/fake"});
    const std::string text = hs_test::read_stream(out);
    std::fclose(out);
    // Searching for two frames with the line feed and the eight spaces between them checks the
    // indentation and the order of the frames together.
    EXPECT_NE(text.find("\n        rpc_wait_bit_killable+0x1e/0xa0\n        __rpc_execute"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cannot read /fake/11/task/11/stack: No such file or directory"),
              std::string::npos)
        << text;
}

// The observed blocked time, where the sched files are missing, in a watch.
TEST(Scan, ObservedInAWatch) {
    FakeProc tree;
    FakeTask t = nfs_reader(10, 10, 0);
    // Without a sched record the scheduler cannot give a blocked time, which leaves the watch as
    // the one source for it.
    t.exec_start.reset();
    t.switches = {{7, 1}};
    tree.task(t);
    BlockedWatch watch;
    ScanSettings settings;
    // The settings carry a pointer to the watch, and scan_of copies the settings but not the
    // watch. That is what lets the second scan know about the first, so the watch has to outlive
    // both.
    settings.watch = &watch;
    TaskScan first = scan_of(tree, settings);
    ASSERT_EQ(first.tasks.size(), 1u);
    // The first sight of a task gives nothing to compare with, so there is no time yet. From the
    // second scan on, the time counts from the first one that saw the task, which makes it a lower
    // bound of the real wait.
    EXPECT_EQ(first.tasks[0].blocked_source, BlockedSource::none);
    TaskScan second = scan_of(tree, settings);
    ASSERT_EQ(second.tasks.size(), 1u);
    EXPECT_EQ(second.tasks[0].blocked_source, BlockedSource::observed);
    // Both sides come from the monotonic times the scans recorded, so the test needs no sleep and
    // does not depend on how fast the machine is.
    EXPECT_DOUBLE_EQ(second.tasks[0].blocked_seconds, second.monotonic - first.monotonic);
    // Without a watch there is nothing to observe.
    EXPECT_EQ(scan_of(tree).tasks[0].blocked_source, BlockedSource::none);
}

// A watch keeps a stuck task in every scan, though its stat is not read again while its
// schedstat line is unchanged for a task asleep; a task whose files belong to another task now
// (a pid used again) is read again, whatever its schedstat line says.
TEST(Watch, AStuckTaskIsInEveryScanAndAReusedPidIsReadAgain) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    FakeTask stuck = nfs_reader(10, 10, 90000.0);
    // This line stays the same through the four scans below, which is the case in which a scan may
    // skip reading the stat of a sleeping task again. A stuck task must not fall out of the list
    // through that.
    stuck.schedstat = "5000 300 7\n";
    tree.task(stuck);
    FakeTask sleeper = sleeping_main(20, "sleeper", 1);
    sleeper.schedstat = "6000 200 9\n";
    tree.task(sleeper);
    BlockedWatch watch;
    // Shared by all scans of this test through the settings, like the watch. Without it each scan
    // would start afresh and neither half of the test would check anything that is remembered.
    StatFiles files(100);
    ScanSettings settings;
    settings.watch = &watch;
    settings.stat_files = &files;
    // Repeated because the first scan has nothing to go by; the later ones can rely on what was
    // remembered. The sleeper 20 must stay out in each of them.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("scan " + std::to_string(i + 1));
        const TaskScan scan = scan_of(tree, settings);
        ASSERT_EQ(scan.tasks.size(), 1u);
        EXPECT_EQ(scan.tasks[0].tid, 10);
    }
    // Pid 20 ends and is used again by a task in state D, with the same schedstat line: the
    // old task's files read nothing any more (as a task that is gone reads ESRCH).
    for (const char* rel : {"20/stat", "20/schedstat", "20/task/20/stat", "20/task/20/schedstat"}) {
        // Cut to nothing first, then removed. A file that is removed but still open elsewhere
        // keeps its bytes, so unlink alone would let a kept descriptor go on reading the old
        // sleeper. The order is fixed, since truncate needs the path.
        const std::string path = (tree.root() / rel).string();
        ASSERT_EQ(truncate(path.c_str(), 0), 0) << path;
        ASSERT_EQ(unlink(path.c_str()), 0) << path;
    }
    FakeTask reused = nfs_reader(20, 20, 95000.0);
    // The same line as that of the sleeper, on purpose: a comparison of schedstat alone would say
    // that nothing has changed and that pid 20 is still asleep.
    reused.schedstat = sleeper.schedstat;
    tree.task(reused);
    const TaskScan scan = scan_of(tree, settings);
    ASSERT_EQ(scan.tasks.size(), 2u);
    EXPECT_NE(find_task(scan, 20), nullptr);
}

// A fake FUSE control folder: one folder per connection with its "waiting" file.
class FuseConnections {
  public:
    // Maps a connection number to its count of waiting requests. The folders are made before the
    // control folder is opened, and the descriptor stays open for the life of the object.
    explicit FuseConnections(const std::map<int, long>& waiting) {
        for (const auto& [id, n] : waiting) {
            mkdir(dir_.file(std::to_string(id)).c_str(), 0755);
            hs_test::write_file(dir_.file(std::to_string(id) + "/waiting"),
                                std::to_string(n) + "\n");
        }
        fd_ = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~FuseConnections() { close(fd_); }
    // The descriptor is lent, not given away: the destructor closes it, so the object has to live
    // until the last scan that uses it is done.
    int fd() const { return fd_; }

  private:
    hs_test::TempDir dir_;
    int fd_ = -1;
};

// Tasks waiting for a FUSE server: which are listed, and against which mount they count.
TEST(Scan, FuseWaits) {
    // The device numbers 0:55 and 0:56 are what ties a mount to its connection: the folder of a
    // connection in the control folder carries the minor number. Connection 55 is therefore
    // /mnt/remote and 56 is /mnt/other.
    const std::string kFuse = mountinfo_line(22, "/", "ext4", "/dev/sda1") +
                              "55 22 0:55 / /mnt/remote rw,nosuid - fuse.sshfs me@host:/ rw\n" +
                              "56 22 0:56 / /mnt/other rw,nosuid - fuse.x other rw\n";
    // With the scanner at 100000, an exec_start of 97000 is a wait of 3 seconds. A task asleep
    // needs at least a second to be listed, so 99500 (half a second) is left out, while a task in
    // state D is listed at 99900 as well.
    auto waiter = [&](char state, const char* wchan, double exec_start) {
        FakeTask t;
        t.pid = t.tid = 30;
        t.comm = "stat";
        t.state = state;
        t.exec_start = exec_start;
        t.wchan = wchan;
        // statx(AT_FDCWD, path, ...): no descriptor
        t.syscall = "332 0xffffff9c 0x7ffc1000 0x900 0xfff 0x7ffc2000 0x0 0x7ffc 0x7f38\n";
        t.mountinfo = kFuse;
        return t;
    };
    struct Row {
        const char* name;
        FakeTask task;
        std::optional<std::map<int, long>> connections; // none: no control folder
        bool listed;
        const char* mount; // null: not known
        MountFrom from;
        int hidden = 0;
    };
    // Reads a file on mount 56 while the one connection with waiting requests is 55. The
    // descriptor is direct evidence and is expected to win over the guess from the connection.
    FakeTask reader = waiter('S', "request_wait_answer", 97000);
    reader.syscall = "0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n";
    reader.fds[3] = {"/mnt/other/file", "mnt_id:\t56\n"};
    // The call takes a path that starts at the directory of descriptor 3. The mount is the same as
    // for the read above, but it is marked dirfd, since what is known is where the path starts and
    // not the file it leads to.
    FakeTask dirfd = waiter('S', "request_wait_answer", 97000);
    dirfd.syscall = "262 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n";
    dirfd.fds[3] = {"/mnt/other", "mnt_id:\t56\n"};
    // Exactly one connection has requests waiting, so a task without a descriptor can be counted
    // against its mount. Connection 57 is idle and must not make that choice ambiguous; in the row
    // with two waiting connections the mount stays unknown.
    const std::map<int, long> one = {{55, 1}, {57, 0}};
    std::vector<Row> rows = {
        {"a stat of a path, one connection waiting", waiter('S', "request_wait_answer", 97000), one,
         true, "/mnt/remote", MountFrom::fuse_connection},
        {"two connections waiting", waiter('S', "request_wait_answer", 97000),
         std::map<int, long>{{55, 1}, {56, 2}}, true, nullptr, MountFrom::none},
        {"no control folder: every task asleep is looked at",
         waiter('S', "request_wait_answer", 97000), std::nullopt, true, nullptr, MountFrom::none},
        {"nothing waiting: no task asleep is looked at", waiter('S', "request_wait_answer", 97000),
         std::map<int, long>{{55, 0}}, false, nullptr, MountFrom::none},
        {"waiting less than a second", waiter('S', "request_wait_answer", 99500), one, false,
         nullptr, MountFrom::none},
        {"no scheduler's record", waiter('S', "request_wait_answer", 0), one, false, nullptr,
         MountFrom::none},
        {"asleep in select", waiter('S', "do_select", 1000), one, false, nullptr, MountFrom::none},
        {"the server itself", waiter('S', "fuse_dev_do_read", 1000), one, false, nullptr,
         MountFrom::none},
        // "0": no wait channel, a task that runs; hidden only where its syscall file is too.
        {"a wait channel of 0", waiter('S', "0", 1000), one, false, nullptr, MountFrom::none, 0},
        {"in state D behind another's request", waiter('D', "fuse_lock_inode", 99900), one, true,
         "/mnt/remote", MountFrom::fuse_connection},
        {"in state D elsewhere", waiter('D', "rpc_wait_bit_killable", 99900), one, true, nullptr,
         MountFrom::none},
        {"a read of a file of another mount", reader, one, true, "/mnt/other", MountFrom::fd},
        {"a path from a directory of another mount", dirfd, one, true, "/mnt/other",
         MountFrom::dirfd},
    };
    // Every other wait for a server counts as request_wait_answer does: a free request
    // (fuse_get_req, when the server has too many), the send, another's lock or writeback.
    for (const char* wchan :
         {"__fuse_request_send", "__fuse_simple_request", "fuse_simple_request", "fuse_get_req",
          "fuse_lock_inode", "fuse_wait_on_page_writeback", "fuse_wait_on_folio_writeback"})
        rows.push_back({wchan, waiter('S', wchan, 97000), one, true, "/mnt/remote",
                        MountFrom::fuse_connection});
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProc tree;
        tree.self_exec_start(100000.0);
        // waiter takes a plain number and cannot express a missing record, so this row, found by
        // its name, has its value removed here. That is why the loop runs over rows that are not
        // const.
        if (r.name == std::string("no scheduler's record")) r.task.exec_start.reset();
        tree.task(r.task);
        // Declared outside the if, so that the control folder and its descriptor are still there
        // when the scan runs.
        std::optional<FuseConnections> control;
        ScanSettings settings;
        if (r.connections) {
            // Built in place instead of copied in, because the object owns a descriptor that its
            // destructor closes.
            control.emplace(*r.connections);
            settings.fuse_fd = control->fd();
        }
        const TaskScan scan = scan_of(tree, settings);
        EXPECT_EQ(scan.hidden, r.hidden);
        ASSERT_EQ(scan.tasks.size(), r.listed ? 1u : 0u);
        if (!r.listed) continue;
        const StuckTask& t = scan.tasks[0];
        EXPECT_EQ(t.state, r.task.state);
        EXPECT_EQ(t.mount_from, r.from);
        if (r.mount) {
            ASSERT_GE(t.mount, 0);
            EXPECT_EQ(scan.mounts[t.mount].path, r.mount);
        } else {
            EXPECT_EQ(t.mount, -1);
        }
        // The mount line has the connection's waiting requests.
        for (const MountLine& m : mount_lines(scan)) {
            if (!m.mount) continue;
            const int dev = m.mount->path == "/mnt/remote" ? 55 : 56;
            // A count is expected if the control folder has a folder for this mount's connection,
            // and -1 otherwise. With the connections of "one", /mnt/remote shows 1 and /mnt/other
            // shows -1, as 56 is not among them.
            const bool known = r.connections && r.connections->count(dev);
            EXPECT_EQ(m.fuse_waiting, known ? r.connections->at(dev) : -1) << m.mount->path;
        }
    }
}

// As many waiters are looked for as requests are waiting, the newest first; with more requests
// than waiters every task asleep is looked at. The requests of the tasks listed in state D (a
// wait for their own answer, killable once a signal came) are among those the connection
// counts: only the rest are looked for among the tasks asleep. A task in D behind a page
// being read holds none.
TEST(Scan, FuseWaitersAreLookedForAsManyAsRequestsWait) {
    struct Row {
        long waiting;
        const char* wchan_in_d; // of tasks 10 and 11 in state D; null: none
        std::set<int> listed;
    } rows[] = {
        {1, nullptr, {42}},
        {2, nullptr, {41, 42}},
        {3, nullptr, {40, 41, 42}},
        {5, nullptr, {40, 41, 42}},
        {3, "request_wait_answer", {10, 11, 42}},
        {4, "request_wait_answer", {10, 11, 41, 42}},
        {3, "folio_wait_bit_common", {10, 11, 40, 41, 42}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.waiting) + " " + (r.wchan_in_d ? r.wchan_in_d : "-"));
        FakeProc tree;
        tree.self_exec_start(100000.0);
        for (int pid : {10, 11, 40, 41, 42}) {
            // A row without a wait channel for state D has no tasks 10 and 11 at all.
            if (pid < 40 && !r.wchan_in_d) continue;
            FakeTask t;
            t.pid = t.tid = pid;
            t.comm = "ls";
            t.state = pid < 40 ? 'D' : 'S';
            // The same for all of them, so the blocked time, 10 seconds, does not decide which
            // sleepers are picked. The rows expect the highest pids first: 42, then 41, then 40.
            t.exec_start = 90000;
            t.wchan = pid < 40 ? r.wchan_in_d : "request_wait_answer";
            tree.task(t);
        }
        FuseConnections control({{60, r.waiting}});
        ScanSettings settings;
        settings.fuse_fd = control.fd();
        std::set<int> listed;
        // The loop keeps the temporary scan alive, because it binds to a member of it. The tids go
        // into a set, as the order of the list is not what is checked here.
        for (const StuckTask& t : scan_of(tree, settings).tasks)
            listed.insert(t.tid);
        EXPECT_EQ(listed, r.listed);
    }
}

// A 32-bit task on a 64-bit kernel makes the calls of its 32-bit table: i386's vfork is
// x86_64's fsetxattr, whose descriptor would name an unrelated file. The word size comes from
// the auxiliary vector's layout, read unless the task's pointers show it native.
TEST(Scan, TheCallTableOfA32BitTask) {
    // Builds an auxiliary vector as pairs of key and value, each word being 4 or 8 bytes long. The
    // word size is nowhere written in the data, so it has to be told from the layout, and the same
    // entries are laid out in both sizes for that.
    auto auxv = [](size_t word) {
        std::string bytes;
        auto put = [&](unsigned long long v) {
            // Copies the first bytes of the value, which on a little-endian machine are its low
            // ones. The values used here fit into 4 bytes, so nothing is lost in the short layout.
            bytes.append(reinterpret_cast<const char*>(&v), word);
        };
        for (unsigned long long pair : {33ULL, 16ULL, 6ULL, 11ULL, 0ULL}) { // ..., AT_PAGESZ, ...
            put(pair);
            // Key 0 ends the vector and has the value 0; key 6 is AT_PAGESZ with a plausible page
            // size of 4096. The others get a value that looks like a 32-bit address, which is
            // valid in either layout.
            put(pair == 0 ? 0 : pair == 6 ? 4096 : 0xf7f00000ULL);
        }
        // The kernel gives the whole vector it keeps: zeros after the end.
        return bytes + std::string(4 * word, '\0');
    };
    struct Row {
        const char* name;
        std::optional<std::string> auxv;
        SyscallArch native;
        const char* syscall; // null: a number only
        int fd;
        // Defaults below 4 GiB, which a 32-bit and a 64-bit task could both have, so the auxiliary
        // vector has to decide. The last row overrides them with high addresses and gives a
        // useless vector, to show that the pointers settle it.
        const char* pointers = "0xffd0 0xf7f0"; // the stack and instruction pointers
    } rows[] = {
        {"32-bit", auxv(4), SyscallArch::x86_64, "vfork", -1},
        {"64-bit", auxv(8), SyscallArch::x86_64, "fsetxattr", 3},
        {"no auxiliary vector: native", std::nullopt, SyscallArch::x86_64, "fsetxattr", 3},
        {"a vector of neither layout", std::string(24, '\x7f'), SyscallArch::x86_64, nullptr, -1},
        {"no AT_PAGESZ", std::string(32, '\0'), SyscallArch::x86_64, nullptr, -1},
        {"32-bit on aarch64: no table", auxv(4), SyscallArch::aarch64, nullptr, -1},
        {"an architecture without a table", auxv(8), SyscallArch::other, nullptr, -1},
        // No 32-bit task has an address above 4 GiB: its vector is not looked at.
        {"pointers above 4 GiB: native", std::string(24, '\x7f'), SyscallArch::x86_64, "fsetxattr",
         3, "0x7ffd0 0x7f0000401000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProc tree;
        tree.self_exec_start(100000.0);
        FakeTask t = nfs_reader(10, 10, 99000);
        // One line, two meanings: 190 is fsetxattr in the table of x86_64, whose first argument is
        // a descriptor, and vfork in that of i386, which has none. With the wrong table the 0x3
        // would name the NFS file.
        t.syscall = std::string("190 0x3 0x0 0x0 0x0 0x0 0x0 ") + r.pointers + "\n";
        t.auxv = r.auxv;
        tree.task(t);
        ScanSettings settings;
        // Set here and passed to scan_tasks directly, since scan_of would put x86_64 in its place.
        settings.arch = r.native;
        TaskScan scan;
        const int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_TRUE(scan_tasks(fd, settings, &scan));
        close(fd);
        ASSERT_EQ(scan.tasks.size(), 1u);
        const StuckTask& task = scan.tasks[0];
        if (r.syscall) {
            EXPECT_STREQ(task.syscall_name, r.syscall);
        } else {
            EXPECT_EQ(task.syscall_name, nullptr) << task.syscall_name;
        }
        // The number is kept even where no table gives it a name, so the reader of the output can
        // still look it up.
        EXPECT_EQ(task.syscall.nr, 190);
        EXPECT_EQ(task.fd, r.fd);
        // The mount follows from the descriptor, so the two are known together or not at all.
        EXPECT_EQ(task.mount >= 0, r.fd >= 0);
    }
}

// The whole JSON object: exactly the keys of the format, null where nothing is known.
TEST(Output, JsonKeysAndValues) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    tree.task(nfs_reader(100, 100, 88000.0));
    FakeTask fault = nfs_reader(101, 101, 0);
    // The byte 0xff can never occur in UTF-8, while 0x01 is valid there. The first must be
    // replaced, or the JSON could not be parsed; the second comes back unchanged from the parser.
    fault.comm = "bad\xff\x01name";
    fault.exec_start.reset();
    fault.syscall = "-1 0x7ffc 0x7f38\n";
    tree.task(fault);
    const TaskScan scan = scan_of(tree);
    const auto j = nlohmann::json::parse(scan_json(scan, mount_lines(scan), false));
    std::set<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.insert(k);
    // Compared as a whole set, so a key that is added fails here just as a missing one does.
    // Programs read this format, and a change to it should be a decision.
    EXPECT_EQ(keys, (std::set<std::string>{"time", "total", "hidden", "tasks", "mounts"}));
    EXPECT_EQ(j["total"], 2);
    EXPECT_EQ(j["hidden"], false);
    EXPECT_TRUE(j["time"].is_string());
    // Twenty characters ending in Z is the length of a UTC time to the second, such as
    // 2000-01-01T00:00:00Z.
    EXPECT_EQ(j["time"].get<std::string>().size(), 20u);
    EXPECT_EQ(j["time"].get<std::string>().back(), 'Z');
    ASSERT_EQ(j["tasks"].size(), 2u);
    for (const auto& t : j["tasks"]) {
        std::set<std::string> task_keys;
        for (const auto& [k, v] : t.items())
            task_keys.insert(k);
        EXPECT_EQ(task_keys, (std::set<std::string>{
                                 "pid", "tid", "state", "comm", "process", "wchan",
                                 "blocked_seconds", "blocked_source", "syscall", "syscall_nr", "fd",
                                 "file", "mount", "mount_from", "mount_candidates", "cwd_mount"}));
        // Lists without entries are empty arrays, not null, unlike the single values that are not
        // known.
        EXPECT_EQ(t["mount_candidates"], nlohmann::json::array());
        EXPECT_TRUE(t["cwd_mount"].is_null());
        EXPECT_EQ(t["state"], "D");
        if (t["tid"] == 100) {
            EXPECT_EQ(t["pid"], 100);
            EXPECT_EQ(t["wchan"], "rpc_wait_bit_killable");
            EXPECT_EQ(t["mount_from"], "fd");
            EXPECT_EQ(t["comm"], "reader");
            EXPECT_EQ(t["process"], "reader");
            EXPECT_EQ(t["blocked_seconds"], 12.0);
            EXPECT_EQ(t["blocked_source"], "scheduler");
            EXPECT_EQ(t["syscall"], "read");
            EXPECT_EQ(t["syscall_nr"], 0);
            EXPECT_EQ(t["fd"], 3);
            EXPECT_EQ(t["file"], "/srv/nfs/data/big file");
            EXPECT_EQ(t["mount"], nlohmann::json({{"path", "/srv/nfs"},
                                                  {"fstype", "nfs4"},
                                                  {"source", "server:/export"}}));
        } else {
            EXPECT_EQ(t["comm"], "bad\xef\xbf\xbd\x01name"); // not UTF-8: U+FFFD
            EXPECT_TRUE(t["blocked_seconds"].is_null());
            EXPECT_TRUE(t["blocked_source"].is_null());
            EXPECT_TRUE(t["syscall"].is_null());
            // The number of a page fault is shown as -1 while the name is null: the kernel did say
            // that the task is in no call, which is more than not knowing.
            EXPECT_EQ(t["syscall_nr"], -1);
            EXPECT_TRUE(t["fd"].is_null());
            EXPECT_TRUE(t["file"].is_null());
            EXPECT_TRUE(t["mount"].is_null());
            EXPECT_TRUE(t["mount_from"].is_null());
        }
    }
    // The task whose mount is not known is counted too, on a line of its own.
    ASSERT_EQ(j["mounts"].size(), 2u);
    // Whole objects are compared, so the keys that do not apply to an NFS mount, such as those of
    // FUSE, have to be there with null.
    EXPECT_EQ(j["mounts"][0], nlohmann::json({{"path", "/srv/nfs"},
                                              {"fstype", "nfs4"},
                                              {"source", "server:/export"},
                                              {"all_mounts", false},
                                              {"tasks", 1},
                                              {"fuse_waiting", nullptr},
                                              {"longest_blocked_seconds", 12.0},
                                              {"fuse_connection", nullptr},
                                              {"server", nullptr},
                                              {"servers", nullptr},
                                              {"mount_candidates", nlohmann::json::array()},
                                              {"backing", nullptr}}));
    EXPECT_EQ(j["mounts"][1], nlohmann::json({{"path", nullptr},
                                              {"fstype", nullptr},
                                              {"source", nullptr},
                                              {"all_mounts", false},
                                              {"tasks", 1},
                                              {"fuse_waiting", nullptr},
                                              {"longest_blocked_seconds", nullptr},
                                              {"fuse_connection", nullptr},
                                              {"server", nullptr},
                                              {"servers", nullptr},
                                              {"mount_candidates", nlohmann::json::array()},
                                              {"backing", nullptr}}));
}

TEST(Output, TextTable) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    tree.task(nfs_reader(100, 100, 88000.0));
    tree.task(sleeping_main(200, "server", 2));
    FakeTask worker = nfs_reader(200, 201, 99000.0);
    // The name holds two control bytes, one of them the escape that starts a terminal sequence.
    // Both are expected as "?", so the text "[2J" is left without power over the terminal. The
    // process name is added in parentheses because it differs from the thread's.
    worker.comm = "w\x01\x1b[2J";
    worker.fds[3].target = "/srv/nfs/new\nline";
    tree.task(worker);
    FakeTask kthread = nfs_reader(300, 300, 0);
    // No time is known for this one, so its cell is "-" and it is expected last, after the
    // shortest known wait.
    kthread.exec_start.reset();
    kthread.comm = "kworker/0:1";
    kthread.flags = 0x04208040;
    tree.task(kthread);
    FakeTask fault = nfs_reader(400, 400, 50000);
    fault.syscall = "-1 0x1 0x2\n";
    tree.task(fault);
    TaskScan scan = scan_of(tree);
    // Longest blocked first: 400 (50 s), 100 (12 s), 201 (1 s), then 300 without a time. The
    // expected rows below rely on this order and not on that of the tree.
    sort_tasks(&scan);
    const std::vector<std::string> lines = text_lines(scan, TextSettings{});
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_NE(lines[0].find(": 4 task(s) in state D"), std::string::npos) << lines[0];
    // The lines after the title. SYSCALL tells "none" (a page fault, no call) from "kernel" (a
    // kernel thread). The line for unknown mounts stands last although its 50.0s is longer than
    // the 12.0s above it, and its 2 tasks are 300 and 400.
    const std::vector<std::string> expected = {
        "PID TID STATE NAME            BLOCKED         WCHAN                 SYSCALL FILE",
        "400 400 D     reader          50.0s scheduler rpc_wait_bit_killable none    -",
        "100 100 D     reader          12.0s scheduler rpc_wait_bit_killable read    "
        "/srv/nfs/data/big file",
        "200 201 D     w??[2J (server) 1.0s scheduler  rpc_wait_bit_killable read    "
        "/srv/nfs/new?line",
        "300 300 D     kworker/0:1     -               rpc_wait_bit_killable kernel  -",
        "",
        "MOUNT             TYPE SOURCE         TASKS WAITING LONGEST",
        "/srv/nfs          nfs4 server:/export     2       - 12.0s",
        "(mount not known) -    -                  2       - 50.0s",
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i + 1], expected[i]) << "line " << i + 1;

    const std::vector<std::string> empty =
        text_lines(TaskScan{}, TextSettings{false, 120, "/proc"});
    ASSERT_EQ(empty.size(), 3u);
    // The minimum of 120 appears in the title when it is set, so an empty table is not taken to
    // mean that no task is stuck at all. With a minimum of 0 the title ends at "state D".
    EXPECT_NE(empty[0].find(": 0 task(s) in state D blocked at least 120.0s"), std::string::npos)
        << empty[0];
    EXPECT_EQ(empty[2], "  (none - no task is stuck in uninterruptible sleep)");
}

// Every column as wide as its widest cell: long names, long times, long sources, paths with
// spaces and names that are not ASCII keep the columns of both tables in line.
TEST(Output, TextColumnsFollowTheData) {
    FakeProc tree;
    tree.self_exec_start(20000000.0);
    FakeTask wide = nfs_reader(100, 100, 8000000.0); // 12,000 s
    wide.comm = std::string(33, 'n');
    // The space of this path stays written as \040 in the table, as the check of the mount line
    // shows. A cell then holds no space, which keeps the columns apart for tools that split at
    // spaces.
    wide.mountinfo = mountinfo_line(40, "/srv/my\\040share", "nfs4", std::string(40, 's'));
    tree.task(wide);
    tree.task(sleeping_main(200, "caf\xc3\xa9-server", 2));
    FakeTask utf8 = nfs_reader(200, 201, 19999000.0);
    utf8.comm = "\xc3\xa9t\xc3\xa9\xc2\x9b[2J"; // "été" and a C1 CSI
    utf8.mountinfo = wide.mountinfo;
    tree.task(utf8);
    TaskScan scan = scan_of(tree);
    sort_tasks(&scan);
    const std::vector<std::string> lines = text_lines(scan, TextSettings{});
    // Title, header, two tasks, an empty line, the mount header and one mount, since both tasks
    // wait on the same one.
    ASSERT_EQ(lines.size(), 7u);
    // PID and TID are right-aligned under their headers; the rest start under theirs.
    EXPECT_EQ(lines[1].rfind("PID", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].find("100 100 D "), 0u) << lines[2];
    EXPECT_EQ(lines[2].find(" D "), lines[1].find(" STATE"));
    // A cell that starts where its header starts has the same offset in both lines. This direct
    // comparison of bytes works for the first task because all its text before the column is
    // ASCII.
    EXPECT_EQ(lines[2].find("12000.0s scheduler"), lines[1].find("BLOCKED"));
    const std::string name = std::string(33, 'n');
    EXPECT_EQ(lines[2].find(name + " "), lines[1].find("NAME"));
    const size_t wchan = lines[1].find("WCHAN");
    EXPECT_EQ(lines[2].find("rpc_wait_bit_killable"), wchan);
    // The second row has two-byte characters before the column: count characters, not bytes.
    EXPECT_EQ(qk_columns(lines[3].substr(0, lines[3].find("rpc_wait_bit_killable"))), wchan);
    EXPECT_NE(lines[3].find(" \xc3\xa9t\xc3\xa9?[2J (caf\xc3\xa9-server) "), std::string::npos)
        << lines[3];
    EXPECT_EQ(lines[5].find("TYPE"), lines[6].find("nfs4 "));
    EXPECT_EQ(lines[6].find("/srv/my\\040share "), 0u) << lines[6];
    EXPECT_EQ(lines[5].find("SOURCE"), lines[6].find(std::string(40, 's') + " "));
    // TASKS is right-aligned under its header.
    EXPECT_EQ(lines[5].find("TASKS") + 4, lines[6].find(" 2 ") + 1);
}

TEST(Output, PrometheusMetrics) {
    if (!hs_test::promtool_lack().empty()) GTEST_SKIP() << hs_test::promtool_lack();
    FakeProc tree;
    tree.self_exec_start(100000.0);
    // Two mounts of two namespaces with the same labels, and one with hostile labels.
    tree.task(nfs_reader(100, 100, 88000.0));
    // The same path, type and source under another mount id, as a second mount namespace would
    // show it. To the scan these are two mounts, but as metrics they have equal labels.
    FakeTask other_ns = nfs_reader(101, 101, 90000.0);
    other_ns.mountinfo = mountinfo_line(77, "/srv/nfs", "nfs4", "server:/export");
    other_ns.fds[3].fdinfo = "mnt_id:\t77\n";
    tree.task(other_ns);
    FakeTask hostile = nfs_reader(102, 102, 99000.0);
    // The path decodes to a quote, a backslash (\134) and a line feed (\012), the three characters
    // that a label value must escape. The source ends in a byte that is not UTF-8 and is expected
    // as "?".
    hostile.mountinfo = mountinfo_line(88, "/q\"b\\134s\\012n", "fuse.x", "s\xff");
    hostile.fds[3].fdinfo = "mnt_id:\t88\n";
    hostile.wchan = "wait\"\\";
    tree.task(hostile);
    const TaskScan scan = scan_of(tree);
    const std::string text = prometheus_text(scan, mount_lines(scan));
    for (const char* metric :
         {"hangscope_blocked_tasks", "hangscope_blocked_longest_seconds",
          "hangscope_blocked_tasks_by_mount", "hangscope_blocked_longest_seconds_by_mount",
          "hangscope_blocked_tasks_by_wchan", "hangscope_scan_duration_seconds",
          "hangscope_last_scan_timestamp_seconds", "hangscope_tasks_hidden"}) {
        SCOPED_TRACE(metric);
        // A line feed is put in front of the text so that the search for a whole line also finds
        // the first one. HELP and TYPE must come once per metric, however many series it has.
        EXPECT_EQ(hs_test::count_of("\n" + text, std::string("\n# HELP ") + metric + " "), 1);
        EXPECT_EQ(hs_test::count_of("\n" + text, std::string("\n# TYPE ") + metric + " gauge\n"),
                  1);
    }
    // The two NFS mounts with equal labels become one series, as Prometheus refuses the same
    // series twice: the tasks are added up (1 + 1 = 2) and the longer wait is taken (12 s over 10
    // s). A state without tasks is still given, as 0.
    const std::vector<std::string> want = {
        "hangscope_blocked_tasks{state=\"D\"} 3",
        "hangscope_blocked_tasks{state=\"S\"} 0",
        "hangscope_blocked_longest_seconds 12.000",
        "hangscope_blocked_tasks_by_mount{mountpoint=\"/q\\\"b\\\\s\\nn\",fstype=\"fuse.x\","
        "source=\"s?\"} 1",
        "hangscope_blocked_tasks_by_mount{mountpoint=\"/srv/nfs\",fstype=\"nfs4\","
        "source=\"server:/export\"} 2",
        // the longer of the two mounts with the same labels
        "hangscope_blocked_longest_seconds_by_mount{mountpoint=\"/srv/nfs\",fstype=\"nfs4\","
        "source=\"server:/export\"} 12.000",
        "hangscope_blocked_longest_seconds_by_mount{mountpoint=\"/"
        "q\\\"b\\\\s\\nn\",fstype=\"fuse.x\","
        "source=\"s?\"} 1.000",
        "hangscope_blocked_tasks_by_wchan{wchan=\"rpc_wait_bit_killable\"} 2",
        "hangscope_blocked_tasks_by_wchan{wchan=\"wait\\\"\\\\\"} 1",
        "hangscope_tasks_hidden 0",
    };
    for (const std::string& line : want) {
        SCOPED_TRACE(line);
        EXPECT_EQ(hs_test::count_of("\n" + text, "\n" + line + "\n"), 1) << text;
    }
    // Pids must not get into the metrics, not even as a label: each new pid would start a new time
    // series on the server.
    EXPECT_EQ(text.find("pid"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    const PromtoolCheck lint = promtool_check(text);
    EXPECT_TRUE(lint.passed) << lint.said << text;
    // Passing is not enough here; a remark from the lint counts as a failure too.
    EXPECT_EQ(lint.said, "");

    // A mount whose tasks have no known time is there, at 0; so is a scan without tasks.
    FakeProc untimed;
    FakeTask t = nfs_reader(100, 100, 0);
    t.exec_start.reset();
    untimed.task(t);
    // This tree has no exec_start for the scanner or the task, so no time can be worked out. The
    // series is expected at 0.000 rather than left out, so that the mount does not vanish from the
    // metrics.
    const TaskScan none_known = scan_of(untimed);
    const std::string untimed_text = prometheus_text(none_known, mount_lines(none_known));
    EXPECT_NE(untimed_text.find("\nhangscope_blocked_longest_seconds_by_mount{mountpoint=\"/srv/"
                                "nfs\",fstype=\"nfs4\",source=\"server:/export\"} 0.000\n"),
              std::string::npos)
        << untimed_text;
    const TaskScan empty;
    // A TaskScan that no scan has filled says that tasks are hidden, so the metric is 1: an empty
    // result counts as incomplete until a scan has shown otherwise.
    EXPECT_NE(prometheus_text(empty, {}).find("\nhangscope_tasks_hidden 1\n"), std::string::npos);
    for (const std::string& other : {untimed_text, prometheus_text(empty, {})}) {
        const PromtoolCheck check = promtool_check(other);
        EXPECT_TRUE(check.passed) << check.said << other;
    }
}

TEST(Output, ReplaceFileNeverFollowsALinkAndLeavesNoTemporary) {
    hs_test::TempDir dir;
    const std::string target = dir.file("elsewhere");
    hs_test::write_file(target, "precious\n");
    const std::string file = dir.file("metrics.prom");
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    std::string error;
    // A narrow umask makes the mode of the new file predictable: 0600 is expected below. It
    // belongs to the whole process, so it is changed again right after the call.
    umask(077);
    ASSERT_TRUE(replace_file(file, "a 1\n", &error)) << error;
    umask(022);
    // The link's target keeps its text: the name metrics.prom itself was replaced, and nothing was
    // written through the link.
    EXPECT_EQ(hs_test::read_file(target), "precious\n");
    struct stat st;
    // lstat and not stat, because stat would follow a link that is still there and report a
    // regular file either way.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u); // a new file's mode under the umask 077
    EXPECT_EQ(hs_test::read_file(file), "a 1\n");
    ASSERT_TRUE(replace_file(file, "a 2\n", &error)) << error;
    EXPECT_EQ(hs_test::read_file(file), "a 2\n");
    // With -A the listing has names that start with a dot as well, so a temporary file left under
    // a hidden name would be seen.
    const hs_test::CmdResult ls = hs_test::run_cmd({"ls", "-A", dir.path()}, {});
    EXPECT_EQ(ls.out, "elsewhere\nmetrics.prom\n");

    // Three ways to fail: a folder that does not exist, a path that ends in a slash, and a path
    // that is itself a folder. The message must carry the path as it was given.
    struct Row {
        std::string path;
        const char* error;
    } rows[] = {
        {dir.file("missing/m.prom"), "No such file or directory"},
        {dir.path() + "/", "Is a directory"},
        {dir.path(), "Is a directory"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        // The text is shared by the rows, so it is emptied first; otherwise a call that fails
        // without a message could be hidden by the one before it.
        error.clear();
        EXPECT_FALSE(replace_file(r.path, "a 3\n", &error));
        EXPECT_EQ(error, "cannot write " + r.path + ": " + r.error);
    }
    // The failed calls must clean up after themselves too, and the listing is the same as before
    // them.
    EXPECT_EQ(hs_test::run_cmd({"ls", "-A", dir.path()}, {}).out, "elsewhere\nmetrics.prom\n");
}

} // namespace

namespace {

// A process of the fake tree that holds descriptors: `fds` maps a descriptor to its link and
// fdinfo.
void holder(const FakeProc& tree, int pid, const std::string& comm, char state,
            const std::map<int, FakeFd>& fds) {
    tree.file(std::to_string(pid) + "/stat", stat_line(std::to_string(pid), comm, state));
    tree.file(std::to_string(pid) + "/fd/.keep", ""); // the folder, even without descriptors
    for (const auto& [fd, f] : fds) {
        tree.link(std::to_string(pid) + "/fd/" + std::to_string(fd), f.target);
        // An empty fdinfo stands for a file that is not there, so no file is written for it.
        if (!f.fdinfo.empty())
            tree.file(std::to_string(pid) + "/fdinfo/" + std::to_string(fd), f.fdinfo);
    }
}

// The fdinfo of a descriptor that serves a connection. The last line, fuse_connection, is what
// ties the process to it; the link to /dev/fuse alone does not say which connection it is.
FakeFd fuse_fd(int connection) {
    return {"/dev/fuse", "pos:\t0\nflags:\t02100002\nmnt_id:\t67\nino:\t84\nfuse_connection:\t" +
                             std::to_string(connection) + "\n"};
}

} // namespace

// The server of each connection with requests waiting: the processes whose /dev/fuse
// descriptor's fdinfo names it; "none" only where every process was seen in the first pid
// namespace and the kernel names connections.
TEST(Scan, FuseServersFromDescriptors) {
    struct Row {
        const char* name;
        bool first_namespace; // pid 2 is the kernel's thread maker
        std::map<int, std::pair<char, std::map<int, FakeFd>>> processes; // pid: state, fds
        // An empty list of servers has two meanings, and this flag tells them apart: with true no
        // process serves the connection, with false one may exist that could not be seen or
        // identified.
        bool known;
        std::vector<std::pair<int, char>> servers; // of connection 55, answering ones first
    };
    const FakeFd plain{"/srv/data", "mnt_id:\t40\n"};
    // The same as fuse_fd without its last line. If no descriptor names a connection, the kernel
    // may not support it and nothing is known. Once another descriptor does name one, an unnamed
    // one is merely not attached yet.
    const FakeFd unsaid{"/dev/fuse", "pos:\t0\nflags:\t02100002\nmnt_id:\t67\nino:\t84\n"};
    const std::vector<Row> rows = {
        {"a sleeping server",
         true,
         {{300, {'S', {{3, fuse_fd(55)}, {4, plain}}}}},
         true,
         {{300, 'S'}}},
        {"stopped", true, {{300, {'T', {{3, fuse_fd(55)}}}}}, true, {{300, 'T'}}},
        {"another connection's server only", true, {{300, {'S', {{3, fuse_fd(56)}}}}}, true, {}},
        {"no /dev/fuse open anywhere", true, {{300, {'S', {{4, plain}}}}}, true, {}},
        {"the kernel does not say", true, {{300, {'S', {{3, unsaid}}}}}, false, {}},
        {"an unattached descriptor beside a named one",
         true,
         {{300, {'S', {{3, unsaid}}}}, {301, {'S', {{3, fuse_fd(56)}}}}},
         true,
         {}},
        {"a container's tree: servers outside it unseen",
         false,
         {{300, {'S', {{4, plain}}}}},
         false,
         {}},
        {"a stopped parent and its child, the one that answers first",
         true,
         {{300, {'T', {{3, fuse_fd(55)}}}}, {310, {'S', {{5, fuse_fd(55)}}}}},
         true,
         {{310, 'S'}, {300, 'T'}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProc tree;
        // The name is kthreadd in either case and just the flags differ, so a process 2 that
        // merely bears the name must not pass for the first pid namespace.
        tree.file("2/stat", stat_line("2", "kthreadd", 'S', 0, r.first_namespace ? 0x208040 : 0));
        for (const auto& [pid, p] : r.processes)
            holder(tree, pid, "srv" + std::to_string(pid), p.first, p.second);
        // Connection 55 has 2 requests waiting, 56 has none and 57 has 1. The results are written
        // into these same entries, so the id and the count have to be set before the call.
        std::vector<FuseConnection> connections(3);
        connections[0].id = 55;
        connections[0].waiting = 2;
        connections[1].id = 56;
        connections[2].id = 57;
        connections[2].waiting = 1;
        const int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        read_fuse_servers(fd, &connections);
        close(fd);
        EXPECT_EQ(connections[0].servers_known, r.known);
        std::vector<std::pair<int, char>> servers;
        // Kept in a vector, because the order is part of the result: the sleeping child 310 comes
        // before its stopped parent 300, although its pid is higher.
        for (const FuseServer& s : connections[0].servers) {
            servers.emplace_back(s.pid, s.state);
            EXPECT_EQ(s.name, "srv" + std::to_string(s.pid));
        }
        EXPECT_EQ(servers, r.servers);
        // Nothing is looked for on a connection without requests waiting.
        EXPECT_FALSE(connections[1].servers_known);
        EXPECT_TRUE(connections[1].servers.empty());
    }
}

// A FUSE connection with requests waiting is a line of the mount table even when no task is
// counted against it, with its server; one not mounted here is named by its number.
TEST(Output, HungFuseConnectionsAndTheirServers) {
    MountEntry here;
    // The mount id and the device differ on purpose: the connection number is matched with dev,
    // 55, and a mix-up with the id, 70, would show.
    here.id = 70;
    here.dev = 55;
    here.path = "/srv/fuse";
    here.fstype = "fuse.sshfs";
    here.source = "me@host:/";
    struct Row {
        const char* name;
        bool mounted;
        bool known;
        std::vector<FuseServer> servers;
        const char* cell;      // the SERVER column
        nlohmann::json server; // in JSON
        // The expected number is 1 if a server can answer, and 0 if the servers are stopped or
        // there are none. When the servers are not known there is no series at all, since a 0
        // would raise a false alarm.
        const char* running;   // the metric; null: no series
        bool abort_line;
    };
    const FuseServer stopped{4711, "sshfs", 'T'}, child{4712, "sshfs", 'S'};
    const std::vector<Row> rows = {
        {"stopped",
         true,
         true,
         {stopped},
         "4711 sshfs stopped",
         {{"pid", 4711}, {"name", "sshfs"}, {"state", "T"}},
         "0",
         false},
        {"none", true, true, {}, "none", "none", "0", true},
        {"not known", true, false, {}, "server not known", nullptr, nullptr, false},
        {"two, not mounted here",
         false,
         true,
         {child, stopped},
         "4712 sshfs sleeping, 4711 sshfs stopped",
         {{"pid", 4712}, {"name", "sshfs"}, {"state", "S"}},
         "1",
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TaskScan scan;
        scan.fuse_known = true;
        scan.mounts.push_back(here);
        FuseConnection c;
        c.id = 55;
        c.waiting = 3;
        // An index into scan.mounts, or -1 for a connection that is not mounted here. The mount
        // entry is in the scan in both cases, so it is this index that decides which name the line
        // gets.
        c.mount = r.mounted ? 0 : -1;
        c.servers_known = r.known;
        c.servers = r.servers;
        scan.fuse = {c};
        const std::vector<MountLine> lines = mount_lines(scan);
        // The scan has no tasks; the line comes from the waiting requests of the connection alone.
        ASSERT_EQ(lines.size(), 1u);
        const std::string name = r.mounted ? "/srv/fuse" : "(FUSE connection 55)";
        const std::vector<std::string> text = text_lines(scan, TextSettings{});
        // Title, task header, the "none" line, an empty line, the mount header and the connection:
        // hence the indexes 4 and 5 below.
        ASSERT_GE(text.size(), 6u);
        EXPECT_EQ(text[4].substr(0, 6), "MOUNT ");
        EXPECT_NE(text[4].find(" SERVER"), std::string::npos) << text[4];
        EXPECT_EQ(text[5].rfind(name + " ", 0), 0u) << text[5];
        EXPECT_NE(text[5].find(" 0       3 -       " + std::string(r.cell)), std::string::npos)
            << text[5];
        // The hint to abort is the seventh line and comes just where it is known that no process
        // holds the connection. With a stopped server, or an unknown one, aborting would throw
        // away calls that might still be answered.
        EXPECT_EQ(text.size(), r.abort_line ? 7u : 6u);
        if (r.abort_line) {
            EXPECT_EQ(text[6], name + ": no process holds its FUSE connection: only aborting it "
                                      "releases the waiters (echo 1 > "
                                      "/sys/fs/fuse/connections/55/abort; pending calls then "
                                      "fail with ENOTCONN)");
        }
        const auto j = nlohmann::json::parse(scan_json(scan, lines, false));
        const auto& m = j["mounts"][0];
        EXPECT_EQ(m["path"], r.mounted ? nlohmann::json("/srv/fuse") : nlohmann::json());
        EXPECT_EQ(m["tasks"], 0);
        EXPECT_EQ(m["fuse_waiting"], 3);
        EXPECT_EQ(m["fuse_connection"], 55);
        // One server at most goes into this key, the first of the list: for the two servers it is
        // the sleeping child 4712. None at all is the word "none", and not known is null.
        EXPECT_EQ(m["server"], r.server);
        const std::string prom = prometheus_text(scan, lines);
        // A connection without a mount here puts its number where the mount point would be and
        // leaves the other labels empty, so two such connections still have different labels.
        const std::string labels =
            r.mounted ? "{mountpoint=\"/srv/fuse\",fstype=\"fuse.sshfs\",source=\"me@host:/\"}"
                      : "{mountpoint=\"(FUSE connection 55)\",fstype=\"\",source=\"\"}";
        EXPECT_NE(prom.find("\nhangscope_blocked_tasks_by_mount" + labels + " 0\n"),
                  std::string::npos)
            << prom;
        if (r.running) {
            EXPECT_NE(
                prom.find("\nhangscope_fuse_server_running" + labels + " " + r.running + "\n"),
                std::string::npos)
                << prom;
        } else {
            EXPECT_EQ(prom.find("\nhangscope_fuse_server_running{"), std::string::npos) << prom;
        }
        const hs_test::PromtoolCheck lint = hs_test::promtool_check(prom);
        EXPECT_TRUE(lint.passed) << lint.said;
    }
}

// In a watch a process's descriptors are looked at again once it has run since they showed no
// /dev/fuse: a server that opened its device in between is found.
TEST(Watch, AProcessThatRanIsLookedAtForAFuseServerAgain) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    FakeTask server = sleeping_main(300, "srv300", 1);
    server.schedstat = "6000 200 9\n";
    tree.task(server);
    // Makes the folder of descriptors exist while it holds none, so that the process is seen as
    // one without /dev/fuse and not as one that cannot be read.
    tree.file("300/fd/.keep", "");
    FuseConnections control(std::map<int, long>{{55, 1}});
    StatFiles files(100);
    ScanSettings settings;
    settings.stat_files = &files;
    settings.fuse_fd = control.fd();
    // Twice, because the first scan looks at the descriptors and the second, with the schedstat
    // line unchanged, may go by what was found then. Both must report no server.
    for (int i = 0; i < 2; ++i) {
        const TaskScan scan = scan_of(tree, settings);
        ASSERT_EQ(scan.fuse.size(), 1u);
        EXPECT_TRUE(scan.fuse[0].servers.empty());
    }
    // A changed line is the sign that the process has run and may have opened something since. It
    // is written together with the new descriptor; with the old line the scan could rightly keep
    // its earlier answer.
    server.schedstat = "7000 200 10\n";
    tree.task(server);
    tree.link("300/fd/3", fuse_fd(55).target);
    tree.file("300/fdinfo/3", fuse_fd(55).fdinfo);
    const TaskScan scan = scan_of(tree, settings);
    ASSERT_EQ(scan.fuse.size(), 1u);
    ASSERT_EQ(scan.fuse[0].servers.size(), 1u);
    EXPECT_EQ(scan.fuse[0].servers[0].pid, 300);
}
