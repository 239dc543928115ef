// The scan and its three outputs on fake /proc trees: every task in state D, what it waits
// on, and hostile names and lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/fake_proc.h"
#include "why/output_json.h"
#include "why/output_prometheus.h"
#include "why/output_text.h"
#include "why/summary.h"
#include "proc/tasks.h"

using namespace hs_test;

namespace {

const std::string kNfs = mountinfo_line(22, "/", "ext4", "/dev/sda1") +
                         mountinfo_line(40, "/srv/nfs", "nfs4", "server:/export") +
                         mountinfo_line(41, "/media/usb\\040disk", "vfat", "/dev/sdb1");

// The fake trees give x86_64 call numbers, whatever the machine.
WhyScan scan_of(const FakeProc& tree, ScanSettings settings = {}) {
    settings.arch = SyscallArch::x86_64;
    WhyScan scan;
    const int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(scan_tasks(fd, settings, &scan));
    close(fd);
    return scan;
}

const WhyTask* find_task(const WhyScan& scan, int tid) {
    for (const WhyTask& t : scan.tasks)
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
    t.syscall = "0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n";
    t.wchan = "rpc_wait_bit_killable";
    t.mountinfo = kNfs;
    t.fds[3] = {"/srv/nfs/data/big file", "pos:\t0\nflags:\t0100000\nmnt_id:\t40\nino:\t9\n"};
    return t;
}

// The main thread of a process of `threads` threads, asleep.
FakeTask sleeping_main(int pid, const std::string& comm, int threads) {
    FakeTask t;
    t.pid = t.tid = pid;
    t.comm = comm;
    t.state = 'S';
    t.threads = threads;
    return t;
}

TEST(Scan, EveryTaskInStateDWithWhatItWaitsOn) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    tree.task(nfs_reader(100, 100, 88000.0));
    // A process whose main thread sleeps and whose worker thread is stuck.
    const FakeTask main_thread = sleeping_main(200, "server", 3);
    tree.task(main_thread);
    FakeTask worker = nfs_reader(200, 201, 99000.5);
    worker.comm = "io-worker";
    worker.syscall = "74 0x3 0x0 0x0 0x0 0x0 0x0 0x7ffc 0x7f38\n"; // fsync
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
    tree.file("self/stat", stat_line("1", "self", 'D'));
    tree.file("12abc/stat", stat_line("12", "abc", 'D'));

    const WhyScan scan = scan_of(tree);
    ASSERT_EQ(scan.tasks.size(), 2u);
    const WhyTask* r = find_task(scan, 100);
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
    ASSERT_GE(r->mount, 0);
    EXPECT_EQ(scan.mounts[r->mount].path, "/srv/nfs");
    EXPECT_EQ(scan.mounts[r->mount].fstype, "nfs4");
    EXPECT_EQ(scan.mounts[r->mount].source, "server:/export");

    const WhyTask* w = find_task(scan, 201);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pid, 200);
    EXPECT_STREQ(w->comm, "io-worker");
    EXPECT_STREQ(w->process, "server");
    EXPECT_STREQ(w->syscall_name, "fsync");
    EXPECT_NEAR(w->blocked_seconds, 0.9995, 1e-9);
    ASSERT_GE(w->mount, 0);
    EXPECT_EQ(scan.mounts[w->mount].path, "/media/usb disk");

    // Mount lines: longest blocked first.
    const std::vector<MountLine> lines = mount_lines(scan);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].mount->path, "/srv/nfs");
    EXPECT_EQ(lines[0].tasks, 1);
    EXPECT_DOUBLE_EQ(lines[0].longest_seconds, 12.0);
    EXPECT_EQ(lines[1].mount->path, "/media/usb disk");
}

// One stuck task per row, each with one thing about it the scan must get right.
TEST(Scan, WhatATaskWaitsOn) {
    struct Row {
        const char* name;
        FakeTask task;
        bool listed;
        std::string comm;
        const char* syscall; // null: none
        long syscall_nr;     // -2: unknown
        int fd;
        const char* file;
        const char* mount; // null: none
        const char* wchan;
    };
    auto reader = nfs_reader(10, 10, 1000);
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
             t.comm = "x) D (y";
             t.state = 'S';
         }),
         false, "", nullptr, -2, -1, "", nullptr, ""},
        {"a name of 70 characters is cut to 63",
         with([](FakeTask& t) { t.comm = std::string(70, 'n'); }), true, std::string(63, 'n'),
         "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs", "rpc_wait_bit_killable"},
        {"a kernel thread makes no system call", with([](FakeTask& t) {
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
             t.mountinfo = "garbage\n\n40\n40 1 0:1 / /wrong rw no-dash\n" +
                           std::string(40000, 'x') +
                           "\n400 1 0:2 / /four-hundred rw - ext4 /dev/x rw\n" +
                           std::string(20000, 'y') + " 40 1 0:3 / /in-a-long-line rw - t s r\n" +
                           mountinfo_line(40, "/srv/nfs", "nfs4", "server:/export");
         }),
         true, "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"the last line without a line feed", with([](FakeTask& t) {
             std::string line = mountinfo_line(40, "/srv/nfs", "nfs4", "server:/export");
             line.pop_back();
             t.mountinfo = std::string(30000, 'z') + "\n" + line;
         }),
         true, "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs",
         "rpc_wait_bit_killable"},
        {"a wait channel with a line feed", with([](FakeTask& t) { t.wchan = "do_wait\n"; }), true,
         "reader", "read", 0, 3, "/srv/nfs/data/big file", "/srv/nfs", "do_wait"},
        {"an empty wait channel", with([](FakeTask& t) { t.wchan = ""; }), true, "reader", "read",
         0, 3, "/srv/nfs/data/big file", "/srv/nfs", "?"},
        {"no wait channel", with([](FakeTask& t) { t.wchan.reset(); }), true, "reader", "read", 0,
         3, "/srv/nfs/data/big file", "/srv/nfs", "?"},
        {"a file name with control bytes",
         with([](FakeTask& t) { t.fds[3].target = "/srv/nfs/a\x01\x7f\tb"; }), true, "reader",
         "read", 0, 3, "/srv/nfs/a\x01\x7f\tb", "/srv/nfs", "rpc_wait_bit_killable"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProc tree;
        tree.self_exec_start(5000);
        tree.task(r.task);
        const WhyScan scan = scan_of(tree);
        ASSERT_EQ(scan.tasks.size(), r.listed ? 1u : 0u);
        if (!r.listed) continue;
        const WhyTask& t = scan.tasks[0];
        EXPECT_EQ(t.comm, r.comm);
        if (r.syscall)
            EXPECT_STREQ(t.syscall_name, r.syscall);
        else
            EXPECT_EQ(t.syscall_name, nullptr) << t.syscall_name;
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
        EXPECT_STREQ(t.wchan, r.wchan);
        EXPECT_EQ(t.blocked_source, BlockedSource::scheduler);
        EXPECT_DOUBLE_EQ(t.blocked_seconds, 4.0);
    }
}

TEST(Scan, BlockedTimeNeedsBothSchedFiles) {
    struct Row {
        const char* name;
        std::optional<double> task, self;
        BlockedSource source;
        double seconds;
    } rows[] = {
        {"both", 1000.0, 3500.25, BlockedSource::scheduler, 2.50025},
        {"the task ran last on a CPU whose clock is ahead", 3600.0, 3500.0,
         BlockedSource::scheduler, 0},
        {"no sched file for the task", std::nullopt, 3500.0, BlockedSource::none, -1},
        {"no sched file for the scanner", 1000.0, std::nullopt, BlockedSource::none, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeProc tree;
        if (r.self) tree.self_exec_start(*r.self);
        FakeTask t = nfs_reader(10, 10, 0);
        t.exec_start = r.task;
        tree.task(t);
        const WhyScan scan = scan_of(tree);
        ASSERT_EQ(scan.tasks.size(), 1u);
        EXPECT_EQ(scan.tasks[0].blocked_source, r.source);
        EXPECT_NEAR(scan.tasks[0].blocked_seconds, r.seconds, 1e-9);
    }
}

TEST(Scan, MinBlockedKeepsOnlyTasksKnownToBeBlockedThatLong) {
    FakeProc tree;
    tree.self_exec_start(200000);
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
        WhyScan scan = scan_of(tree);
        keep_blocked_at_least(&scan, r.min);
        std::set<int> tids;
        for (const WhyTask& t : scan.tasks)
            tids.insert(t.tid);
        EXPECT_EQ(tids, r.tids);
    }
}

TEST(Scan, StackFramesWhenAsked) {
    FakeProc tree;
    FakeTask t = nfs_reader(10, 10, 0);
    t.stack = "[<0>] rpc_wait_bit_killable+0x1e/0xa0\n[<0>] __rpc_execute+0x11e/0x3f0\n"
              "[<0>] nfs_file_read+0x6c/0xa0\n";
    tree.task(t);
    FakeTask no_stack = nfs_reader(11, 11, 0);
    tree.task(no_stack);
    ScanSettings settings;
    settings.stack = true;
    const WhyScan scan = scan_of(tree, settings);
    const WhyTask* with = find_task(scan, 10);
    ASSERT_NE(with, nullptr);
    EXPECT_TRUE(with->stack_read);
    EXPECT_EQ(
        with->stack,
        "rpc_wait_bit_killable+0x1e/0xa0\n__rpc_execute+0x11e/0x3f0\nnfs_file_read+0x6c/0xa0\n");
    const WhyTask* without = find_task(scan, 11);
    ASSERT_NE(without, nullptr);
    EXPECT_FALSE(without->stack_read);
    EXPECT_EQ(without->stack_errno, ENOENT);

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
    print_text(out, scan, mount_lines(scan), TextSettings{true, 0, "/fake"});
    const std::string text = hs_test::read_stream(out);
    std::fclose(out);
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
    t.exec_start.reset();
    t.switches = {{7, 1}};
    tree.task(t);
    BlockedWatch watch;
    ScanSettings settings;
    settings.watch = &watch;
    WhyScan first = scan_of(tree, settings);
    ASSERT_EQ(first.tasks.size(), 1u);
    EXPECT_EQ(first.tasks[0].blocked_source, BlockedSource::none);
    WhyScan second = scan_of(tree, settings);
    ASSERT_EQ(second.tasks.size(), 1u);
    EXPECT_EQ(second.tasks[0].blocked_source, BlockedSource::observed);
    EXPECT_DOUBLE_EQ(second.tasks[0].blocked_seconds, second.monotonic - first.monotonic);
    // Without a watch there is nothing to observe.
    EXPECT_EQ(scan_of(tree).tasks[0].blocked_source, BlockedSource::none);
}

// The whole JSON object: exactly the keys of the format, null where nothing is known.
TEST(Output, JsonKeysAndValues) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    tree.task(nfs_reader(100, 100, 88000.0));
    FakeTask fault = nfs_reader(101, 101, 0);
    fault.comm = "bad\xff\x01name";
    fault.exec_start.reset();
    fault.syscall = "-1 0x7ffc 0x7f38\n";
    tree.task(fault);
    const WhyScan scan = scan_of(tree);
    const auto j = nlohmann::json::parse(scan_json(scan, mount_lines(scan), false));
    std::set<std::string> keys;
    for (const auto& [k, v] : j.items())
        keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"time", "total", "tasks", "mounts"}));
    EXPECT_EQ(j["total"], 2);
    EXPECT_TRUE(j["time"].is_string());
    EXPECT_EQ(j["time"].get<std::string>().size(), 20u);
    EXPECT_EQ(j["time"].get<std::string>().back(), 'Z');
    ASSERT_EQ(j["tasks"].size(), 2u);
    for (const auto& t : j["tasks"]) {
        std::set<std::string> task_keys;
        for (const auto& [k, v] : t.items())
            task_keys.insert(k);
        EXPECT_EQ(task_keys, (std::set<std::string>{"pid", "tid", "comm", "process", "wchan",
                                                    "blocked_seconds", "blocked_source", "syscall",
                                                    "syscall_nr", "fd", "file", "mount"}));
        if (t["tid"] == 100) {
            EXPECT_EQ(t["pid"], 100);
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
            EXPECT_EQ(t["syscall_nr"], -1);
            EXPECT_TRUE(t["fd"].is_null());
            EXPECT_TRUE(t["file"].is_null());
            EXPECT_TRUE(t["mount"].is_null());
        }
    }
    ASSERT_EQ(j["mounts"].size(), 1u);
    EXPECT_EQ(j["mounts"][0], nlohmann::json({{"path", "/srv/nfs"},
                                              {"fstype", "nfs4"},
                                              {"source", "server:/export"},
                                              {"tasks", 1},
                                              {"longest_blocked_seconds", 12.0}}));
}

TEST(Output, TextTable) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    tree.task(nfs_reader(100, 100, 88000.0));
    tree.task(sleeping_main(200, "server", 2));
    FakeTask worker = nfs_reader(200, 201, 99000.0);
    worker.comm = "w\x01\x1b[2J";
    worker.fds[3].target = "/srv/nfs/new\nline";
    tree.task(worker);
    FakeTask kthread = nfs_reader(300, 300, 0);
    kthread.exec_start.reset();
    kthread.comm = "kworker/0:1";
    kthread.flags = 0x04208040;
    tree.task(kthread);
    FakeTask fault = nfs_reader(400, 400, 50000);
    fault.syscall = "-1 0x1 0x2\n";
    tree.task(fault);
    WhyScan scan = scan_of(tree);
    sort_tasks(&scan);
    FILE* out = std::tmpfile();
    print_text(out, scan, mount_lines(scan), TextSettings{});
    const std::vector<std::string> lines = hs_test::split_lines(hs_test::read_stream(out));
    std::fclose(out);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_NE(lines[0].find(": 4 task(s) in state D"), std::string::npos) << lines[0];
    const std::vector<std::string> expected = {
        "    PID     TID NAME                 BLOCKED           WCHAN                  SYSCALL     "
        " FILE",
        "    400     400 reader               50.0s scheduler   rpc_wait_bit_killable  none        "
        " -",
        "    100     100 reader               12.0s scheduler   rpc_wait_bit_killable  read        "
        " /srv/nfs/data/big file",
        "    200     201 w??[2J (server)      1.0s scheduler    rpc_wait_bit_killable  read        "
        " /srv/nfs/new?line",
        "    300     300 kworker/0:1          -                 rpc_wait_bit_killable  kernel      "
        " -",
        "",
        "MOUNT                    TYPE           SOURCE                   TASKS LONGEST",
        "/srv/nfs                 nfs4           server:/export               2 12.0s",
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i + 1], expected[i]) << "line " << i + 1;

    WhyScan none;
    out = std::tmpfile();
    print_text(out, none, {}, TextSettings{false, 120, "/proc"});
    const std::vector<std::string> empty = hs_test::split_lines(hs_test::read_stream(out));
    std::fclose(out);
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_NE(empty[0].find(": 0 task(s) in state D blocked at least 120.0s"), std::string::npos)
        << empty[0];
    EXPECT_EQ(empty[2], "  (none - no task is stuck in uninterruptible sleep)");
}

TEST(Output, PrometheusMetrics) {
    FakeProc tree;
    tree.self_exec_start(100000.0);
    // Two mounts of two namespaces with the same labels, and one with hostile labels.
    tree.task(nfs_reader(100, 100, 88000.0));
    FakeTask other_ns = nfs_reader(101, 101, 90000.0);
    other_ns.mountinfo = mountinfo_line(77, "/srv/nfs", "nfs4", "server:/export");
    other_ns.fds[3].fdinfo = "mnt_id:\t77\n";
    tree.task(other_ns);
    FakeTask hostile = nfs_reader(102, 102, 99000.0);
    hostile.mountinfo = mountinfo_line(88, "/q\"b\\134s\\012n", "fuse.x", "s\xff");
    hostile.fds[3].fdinfo = "mnt_id:\t88\n";
    hostile.wchan = "wait\"\\";
    tree.task(hostile);
    const WhyScan scan = scan_of(tree);
    const std::string text = prometheus_text(scan, mount_lines(scan));
    for (const char* metric :
         {"hangscope_blocked_tasks", "hangscope_blocked_longest_seconds",
          "hangscope_blocked_tasks_by_mount", "hangscope_blocked_tasks_by_wchan",
          "hangscope_scan_duration_seconds", "hangscope_last_scan_timestamp_seconds"}) {
        SCOPED_TRACE(metric);
        EXPECT_EQ(hs_test::count_of("\n" + text, std::string("\n# HELP ") + metric + " "), 1);
        EXPECT_EQ(hs_test::count_of("\n" + text, std::string("\n# TYPE ") + metric + " gauge\n"),
                  1);
    }
    const std::vector<std::string> want = {
        "hangscope_blocked_tasks 3",
        "hangscope_blocked_longest_seconds 12.000",
        "hangscope_blocked_tasks_by_mount{mountpoint=\"/q\\\"b\\\\s\\nn\",fstype=\"fuse.x\","
        "source=\"s?\"} 1",
        "hangscope_blocked_tasks_by_mount{mountpoint=\"/srv/nfs\",fstype=\"nfs4\","
        "source=\"server:/export\"} 2",
        "hangscope_blocked_tasks_by_wchan{wchan=\"rpc_wait_bit_killable\"} 2",
        "hangscope_blocked_tasks_by_wchan{wchan=\"wait\\\"\\\\\"} 1",
    };
    for (const std::string& line : want) {
        SCOPED_TRACE(line);
        EXPECT_EQ(hs_test::count_of("\n" + text, "\n" + line + "\n"), 1) << text;
    }
    EXPECT_EQ(text.find("pid"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(Output, ReplaceFileNeverFollowsALinkAndLeavesNoTemporary) {
    hs_test::TempDir dir;
    const std::string target = dir.file("elsewhere");
    hs_test::write_file(target, "precious\n");
    const std::string file = dir.file("metrics.prom");
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    std::string error;
    umask(077);
    ASSERT_TRUE(replace_file(file, "a 1\n", &error)) << error;
    umask(022);
    EXPECT_EQ(hs_test::read_file(target), "precious\n");
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u); // a new file's mode under the umask 077
    EXPECT_EQ(hs_test::read_file(file), "a 1\n");
    ASSERT_TRUE(replace_file(file, "a 2\n", &error)) << error;
    EXPECT_EQ(hs_test::read_file(file), "a 2\n");
    const hs_test::CmdResult ls = hs_test::run_cmd({"ls", "-A", dir.path()}, {});
    EXPECT_EQ(ls.out, "elsewhere\nmetrics.prom\n");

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
        error.clear();
        EXPECT_FALSE(replace_file(r.path, "a 3\n", &error));
        EXPECT_EQ(error, "cannot write " + r.path + ": " + r.error);
    }
    EXPECT_EQ(hs_test::run_cmd({"ls", "-A", dir.path()}, {}).out, "elsewhere\nmetrics.prom\n");
}

} // namespace
