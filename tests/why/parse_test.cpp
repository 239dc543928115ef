// The pieces of hangscope-why that read what /proc says, one table of rows each.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "proc/blocked.h"
#include "why/options.h"
#include "why/output_prometheus.h"
#include "proc/procfs.h"
#include "proc/syscalls.h"
#include "proc/waits.h"

namespace {

TEST(Syscalls, NamesFromBothTables) {
    struct Row {
        SyscallArch arch;
        long nr;
        const char* name; // null: no name
    } rows[] = {
        {SyscallArch::x86_64, 0, "read"},
        {SyscallArch::x86_64, 1, "write"},
        {SyscallArch::x86_64, 17, "pread64"},
        {SyscallArch::x86_64, 56, "clone"},
        {SyscallArch::x86_64, 74, "fsync"},
        {SyscallArch::x86_64, 217, "getdents64"},
        {SyscallArch::x86_64, 326, "copy_file_range"},
        {SyscallArch::x86_64, 335, nullptr},
        {SyscallArch::x86_64, 435, "clone3"},
        {SyscallArch::x86_64, 462, "mseal"},
        {SyscallArch::x86_64, 469, "file_setattr"},
        {SyscallArch::x86_64, 470, nullptr},
        {SyscallArch::x86_64, -1, nullptr},
        {SyscallArch::x86_64, 100000, nullptr},
        {SyscallArch::aarch64, 63, "read"},
        {SyscallArch::aarch64, 64, "write"},
        {SyscallArch::aarch64, 82, "fsync"},
        {SyscallArch::aarch64, 220, "clone"},
        {SyscallArch::aarch64, 25, "fcntl"},
        {SyscallArch::aarch64, 29, "ioctl"},
        {SyscallArch::aarch64, 61, "getdents64"},
        {SyscallArch::aarch64, 244, nullptr},
        {SyscallArch::aarch64, 435, "clone3"},
        {SyscallArch::aarch64, 0, "io_setup"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(r.arch)) + " nr " + std::to_string(r.nr));
        const char* name = syscall_name(r.arch, r.nr);
        if (!r.name)
            EXPECT_EQ(name, nullptr) << name;
        else
            EXPECT_STREQ(name, r.name);
    }
#if defined(__x86_64__)
    EXPECT_EQ(native_syscall_arch(), SyscallArch::x86_64);
#elif defined(__aarch64__)
    EXPECT_EQ(native_syscall_arch(), SyscallArch::aarch64);
#endif
}

TEST(Syscalls, WhichCallsWorkOnTheirFirstArgument) {
    for (const char* name :
         {"read",      "write",     "pread64",    "pwrite64",  "readv",           "writev",
          "fsync",     "fdatasync", "ftruncate",  "fallocate", "getdents64",      "ioctl",
          "flock",     "fcntl",     "close",      "splice",    "copy_file_range", "fstatfs",
          "fgetxattr", "fstat64",   "ftruncate64"}) {
        SCOPED_TRACE(name);
        const unsigned long long args[] = {3, 0x55d0, 0x1000};
        CallFile file;
        ASSERT_TRUE(syscall_file(name, args, 3, &file));
        EXPECT_EQ(file.fd, 3);
        EXPECT_FALSE(file.dir);
    }
    for (const char* name :
         {"clone", "wait4", "futex", "mmap", "", "rea", "reads", "writevv", "statfs", "getxattr"}) {
        SCOPED_TRACE(name);
        const unsigned long long args[] = {3, 0, 0, 0, 0, 0};
        CallFile file;
        EXPECT_FALSE(syscall_file(name, args, 6, &file));
    }
}

// Which descriptor names the file: the input of the copying calls, the directory of the *at
// calls unless AT_EMPTY_PATH makes it the file, and never AT_FDCWD, of either word size.
TEST(Syscalls, TheDescriptorOfACall) {
    constexpr unsigned long long kCwd = 0xffffffffffffff9cULL, kCwd32 = 0xffffff9cULL;
    constexpr unsigned long long kEmpty = 0x1000;
    struct Row {
        const char* name;
        std::vector<unsigned long long> args;
        int fd; // -1: none
        bool dir;
    } rows[] = {
        {"sendfile", {1, 6, 0, 4096}, 6, false},
        {"sendfile64", {1, 6, 0, 4096}, 6, false},
        {"splice", {7, 0, 1, 0, 4096, 0}, 7, false},
        {"copy_file_range", {8, 0, 9, 0, 4096, 0}, 8, false},
        {"newfstatat", {kCwd, 0x5000, 0x6000, 0}, -1, false},
        {"newfstatat", {kCwd32, 0x5000, 0x6000, 0}, -1, false},
        {"newfstatat", {5, 0x5000, 0x6000, 0}, 5, true},
        {"newfstatat", {5, 0x5000, 0x6000, kEmpty}, 5, false}, // glibc's fstat
        {"newfstatat", {5, 0x5000, 0x6000}, 5, true},          // no flags argument given
        {"fstatat64", {5, 0x5000, 0x6000, kEmpty}, 5, false},
        {"statx", {4, 0x5000, kEmpty | 0x100, 0x7ff, 0x6000}, 4, false},
        {"statx", {4, 0x5000, 0x100, 0x7ff, 0x6000}, 4, true},
        {"statx", {kCwd, 0x5000, kEmpty, 0x7ff, 0x6000}, -1, false},
        {"openat", {kCwd, 0x5000, 0, 0}, -1, false},
        {"openat", {10, 0x5000, kEmpty, 0}, 10, true}, // open's flags are not *at flags
        {"symlinkat", {0x5000, 9, 0x6000}, 9, true},
        {"symlinkat", {0x5000, kCwd, 0x6000}, -1, false},
        {"unlinkat", {11, 0x5000, 0}, 11, true},
        {"getxattrat", {12, 0x5000, kEmpty, 0x6000, 0x7000}, 12, false},
        {"read", {0xffffffff00000004ULL, 0, 0}, 4, false}, // a descriptor is 32 bits
        {"read", {0xffffffffULL, 0, 0}, -1, false},
        {"sendfile", {1}, -1, false}, // the input is not in the line
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.args[0]));
        CallFile file;
        const bool named =
            syscall_file(r.name, r.args.data(), static_cast<int>(r.args.size()), &file);
        EXPECT_EQ(named, r.fd >= 0);
        if (!named) continue;
        EXPECT_EQ(file.fd, r.fd);
        EXPECT_EQ(file.dir, r.dir);
    }
}

TEST(Syscalls, SyscallFileLines) {
    struct Row {
        const char* text;
        bool known;
        long nr;
        unsigned long long arg0;
        int nargs = 0;
        unsigned long long arg5 = 0;
    } rows[] = {
        {"0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n", true, 0, 3, 6, 0},
        {"0 0xffffffff00000004 0x1 0x2 0x3 0x4 0x5 0x6 0x7\n", true, 0, 0xffffffff00000004ULL, 6,
         5},
        {"-1 0x7ffcab7b8b28 0x7fbd27d182ad\n", true, -1, 0, 0, 0},
        {"running\n", false, -1, 0},
        {"", false, -1, 0},
        {"-2 0x1 0x2\n", false, -1, 0},
        {"12x 0x1\n", false, -1, 0},
        {"0 3 0x1\n", false, -1, 0},
        {"0\n", false, -1, 0},
        {"99999999999999999999 0x1\n", false, -1, 0},
        {"451 0x0 0x1 0x2 0x3 0x4 0x5 0x6 0x7", true, 451, 0, 6, 5},
        // The number in decimal only.
        {"0x10 0x1\n", false, -1, 0},
        {"1e3 0x1\n", false, -1, 0},
        {"+1 0x1\n", false, -1, 0},
        {" 1 0x1\n", false, -1, 0},
        {"-0 0x1\n", false, -1, 0},
        {"9223372036854775808 0x1\n", false, -1, 0},
        // Arguments as far as they are well formed.
        {"0 0x4 0 0 0 0 0 0 0\n", true, 0, 4, 1, 0},
        {"0 0x4 0x-1 0x2\n", true, 0, 4, 1, 0},
        {"0 0x4 0x1\n", true, 0, 4, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        SyscallState s;
        EXPECT_EQ(parse_syscall(r.text, &s), r.known);
        EXPECT_EQ(s.known, r.known);
        if (!r.known) continue;
        EXPECT_EQ(s.nr, r.nr);
        EXPECT_EQ(s.args[0], r.arg0);
        EXPECT_EQ(s.nargs, r.nargs);
        EXPECT_EQ(s.args[5], r.arg5);
    }
    // The whole line tells one call from another: the same numbers elsewhere are another.
    SyscallState a, b, c;
    ASSERT_TRUE(parse_syscall("0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n", &a));
    ASSERT_TRUE(parse_syscall("0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38", &b));
    ASSERT_TRUE(parse_syscall("0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffd 0x7f38\n", &c));
    EXPECT_EQ(a.line, b.line);
    EXPECT_NE(a.line, c.line);
    // The stack and instruction pointers after the six arguments, only when both are there.
    EXPECT_TRUE(a.pointers);
    EXPECT_EQ(a.sp, 0x7ffcULL);
    EXPECT_EQ(a.pc, 0x7f38ULL);
    for (const char* cut : {"0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc\n", "0 0x3 0x55d0 0x1000\n",
                            "0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f3z\n"}) {
        SCOPED_TRACE(cut);
        SyscallState d;
        EXPECT_TRUE(parse_syscall(cut, &d));
        EXPECT_FALSE(d.pointers);
    }
}

TEST(Mountinfo, Lines) {
    struct Row {
        const char* line;
        bool ok;
        long long id;
        const char* path;
        const char* fstype;
        const char* source;
    } rows[] = {
        {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
         true, 36, "/mnt/parent", "ext3", "/dev/root"},
        {"68 47 0:42 / /srv/nfs rw,relatime - nfs4 server:/export rw,vers=4.2", true, 68,
         "/srv/nfs", "nfs4", "server:/export"},
        {"70 1 0:50 / /a\\040b\\011c\\012d\\134e rw shared:2 master:3 - fuse.x s\\040rc rw", true,
         70, "/a b\tc\nd\\e", "fuse.x", "s rc"},
        {"71 1 0:51 / /odd\\09 rw - tmpfs  rw", true, 71, "/odd\\09", "tmpfs", ""},
        {"72 1 0:52 / /no-dash rw tmpfs tmpfs rw", false, 0, "", "", ""},
        {"73 1 0:53 / - rw", false, 0, "", "", ""},
        {"x3 1 0:53 / /p rw - tmpfs t rw", false, 0, "", "", ""},
        {"", false, 0, "", "", ""},
        {"74 1 0:54 / /p rw - tmpfs", false, 0, "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        MountEntry m;
        const std::string line = r.line;
        EXPECT_EQ(parse_mountinfo_line(line.data(), line.size(), &m), r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(m.id, r.id);
        EXPECT_EQ(m.path, r.path);
        EXPECT_EQ(m.fstype, r.fstype);
        EXPECT_EQ(m.source, r.source);
    }
}

TEST(Procfs, FieldNumbers) {
    struct Row {
        const char* text;
        const char* key;
        bool found;
        long long value;
    } rows[] = {
        {"voluntary_ctxt_switches:\t824\nnonvoluntary_ctxt_switches:\t58\n",
         "nonvoluntary_ctxt_switches", true, 58},
        {"nonvoluntary_ctxt_switches:\t58\nvoluntary_ctxt_switches:\t824\n",
         "voluntary_ctxt_switches", true, 824},
        {"pos:\t0\nflags:\t0100000\nmnt_id:\t24\nino:\t3\n", "mnt_id", true, 24},
        {"mnt_id:\t1e30\n", "mnt_id", false, 0},
        {"mnt_id:\t0x10\n", "mnt_id", false, 0},
        {"mnt_id:\t-3\n", "mnt_id", false, 0},
        {"mnt_id:\t+3\n", "mnt_id", false, 0},
        {"mnt_id:\t24.0\n", "mnt_id", false, 0},
        {"mnt_id:\t99999999999999999999\n", "mnt_id", false, 0},
        {"mnt_id:\t9223372036854775807\n", "mnt_id", true, 9223372036854775807LL},
        {"mnt_id:\n", "mnt_id", false, 0},
        {"mnt_id: 4 5\n", "mnt_id", false, 0},
        {"mnt_id: 7  ", "mnt_id", true, 7},
        {" mnt_id: 7\n", "mnt_id", false, 0},
        {"mnt_id_other: 7\n", "mnt_id", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        long long v = -1;
        EXPECT_EQ(field_integer(r.text, r.key, &v), r.found);
        if (r.found) {
            EXPECT_EQ(v, r.value);
        }
    }
}

// se.exec_start and its kind, read exactly as the kernel writes them: milliseconds, a point and
// six digits of nanoseconds.
TEST(Procfs, FieldNanoseconds) {
    struct Row {
        const char* text;
        bool found;
        long long ns;
    } rows[] = {
        {"se.exec_start   :   368847.772506\nse.vruntime : 1\n", true, 368847772506LL},
        // A name with a line feed in the sched file's first line cannot forge the field.
        {"x\nse.exec_start: (5, #threads: 1)\n---\nse.exec_start : 12.500000\n", true, 12500000LL},
        {"se.exec_start_other : 3.000000\n", false, 0},
        {" se.exec_start : 3.000000\n", false, 0},
        {"se.exec_start :\n4.000000\n", false, 0},
        {"se.exec_start : 4.000000 5\n", false, 0},
        {"se.exec_start : inf\n", false, 0},
        {"se.exec_start : 7.000001", true, 7000001LL},
        {"se.exec_start : -7.000001\n", true, -7000001LL},
        {"se.exec_start : 7\n", false, 0},
        {"se.exec_start : 7.5\n", false, 0},
        {"se.exec_start : 1e30\n", false, 0},
        {"se.exec_start : 7.0000001\n", false, 0},
        {"se.exec_start : 0x7.000000\n", false, 0},
        // The largest the kernel writes (2^63 - 1 ns), and one past it.
        {"se.exec_start : 9223372036854.775807\n", true, 9223372036854775807LL},
        {"se.exec_start : 9223372036854.775808\n", false, 0},
        {"se.exec_start : 99999999999999999999.000000\n", false, 0},
        // Beyond what a double holds exactly.
        {"se.exec_start : 9007199254740.993001\n", true, 9007199254740993001LL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        long long v = -1;
        EXPECT_EQ(field_nanoseconds(r.text, "se.exec_start", &v), r.found);
        if (r.found) {
            EXPECT_EQ(v, r.ns);
        }
    }
}

TEST(Prometheus, LabelValues) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"/srv/nfs", "/srv/nfs"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"line\nfeed", "line\\nfeed"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff", "bad?"},
        {"cut\xe2\x82", "cut??"},
        {"overlong\xc0\xaf", "overlong??"},
        {"surrogate\xed\xa0\x80", "surrogate???"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(label_value(r.in), r.out);
    }
}

// The blocked time across the scans of a watch: observed from the first scan that saw the task
// so, and kept across a moment's wake in the same system call.
TEST(BlockedWatch, CountsFromTheFirstScanThatSawTheTaskSo) {
    BlockedWatch watch;
    struct Step {
        double now;
        long long voluntary, nonvoluntary;
        unsigned long long start;
        unsigned long long syscall; // 0: not known
        double scheduler;           // -1: no record
        double expected;            // -1: not known
        BlockedSource source;
    } steps[] = {
        {10, 5, 2, 100, 0, -1, -1, BlockedSource::none}, // first seen
        {11, 5, 2, 100, 0, -1, 1, BlockedSource::observed},
        {13, 5, 2, 100, 0, -1, 3, BlockedSource::observed},
        {14, 6, 2, 100, 0, -1, -1, BlockedSource::none}, // it ran in between: counting starts again
        {15, 6, 2, 100, 0, -1, 1, BlockedSource::observed},
        {16, 6, 3, 100, 0, -1, -1, BlockedSource::none}, // it was preempted: it ran as well
        {17, 6, 3, 100, 0, -1, 1, BlockedSource::observed},
        {18, 6, 3, 200, 0, -1, -1, BlockedSource::none}, // the same tid, another task
        {19, 6, 3, 200, 0, -1, 1, BlockedSource::observed},
        // It ran, but is in the same call at the same place: a signal woke it for a moment.
        {20, 7, 3, 200, 77, -1, -1, BlockedSource::none}, // the call first known now
        {21, 8, 3, 200, 77, -1, 1, BlockedSource::observed},
        {22, 9, 4, 200, 78, -1, -1, BlockedSource::none}, // another call
        // With the scheduler's record: the same call keeps the earlier start.
        {30, 9, 4, 200, 79, 5, 5, BlockedSource::scheduler},
        {31, 9, 5, 200, 79, 0.5, 6, BlockedSource::scheduler},
        {32, 9, 5, 200, 80, 0.5, 0.5, BlockedSource::scheduler}, // another call: its own time
        {33, 9, 5, 300, 80, 0.2, 0.2, BlockedSource::scheduler}, // another task
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("at " + std::to_string(s.now));
        watch.begin_scan(s.now);
        Sighting seen;
        seen.start_ticks = s.start;
        seen.syscall = s.syscall;
        seen.switches_known = true;
        seen.voluntary = s.voluntary;
        seen.nonvoluntary = s.nonvoluntary;
        double seconds = s.scheduler;
        BlockedSource source = s.scheduler < 0 ? BlockedSource::none : BlockedSource::scheduler;
        watch.settle(40, 41, seen, &seconds, &source);
        EXPECT_EQ(source, s.source);
        if (s.source != BlockedSource::none) {
            EXPECT_NEAR(seconds, s.expected, 1e-9);
        }
        // A second task seen from the start, to show the entries stay apart.
        Sighting other;
        other.start_ticks = 1;
        other.switches_known = true;
        double other_seconds = -1;
        BlockedSource other_source = BlockedSource::none;
        watch.settle(7, 7, other, &other_seconds, &other_source);
        EXPECT_EQ(other_source, s.now == 10 ? BlockedSource::none : BlockedSource::observed);
        if (s.now != 10) {
            EXPECT_DOUBLE_EQ(other_seconds, s.now - 10);
        }
        watch.end_scan();
    }
    // A scan that does not see a task forgets it.
    watch.begin_scan(40);
    watch.end_scan();
    watch.begin_scan(41);
    Sighting other;
    other.start_ticks = 1;
    other.switches_known = true;
    double seconds = -1;
    BlockedSource source = BlockedSource::none;
    watch.settle(7, 7, other, &seconds, &source);
    EXPECT_EQ(source, BlockedSource::none);
}

TEST(Options, Values) {
    struct Row {
        std::vector<const char*> args;
        int status;
        const char* error; // part of the message, for status 2
    } rows[] = {
        {{}, 0, ""},
        {{"--watch", "1"}, 0, ""},
        {{"--watch=0.5", "--json", "--stack"}, 0, ""},
        {{"--min-blocked", "120", "--proc", "/tmp", "--prometheus", "/tmp/x.prom"}, 0, ""},
        {{"--help"}, 1, ""},
        {{"-h"}, 1, ""},
        {{"--version"}, 1, ""},
        {{"--watch"}, 2, "missing value for --watch"},
        {{"--watch", "0"}, 2, "--watch wants a number of seconds above 0"},
        {{"--watch", "-1"}, 2, "--watch wants"},
        {{"--watch", "nan"}, 2, "--watch wants"},
        {{"--watch", "1s"}, 2, "--watch wants"},
        {{"--watch", "31536000"}, 0, ""},
        {{"--watch", "31536000.5"}, 2, "above 0 and at most 31536000 (a year), not 31536000.5"},
        {{"--watch=1e19"}, 2, "above 0 and at most 31536000 (a year), not 1e19"},
        {{"--min-blocked", "-3"}, 2, "--min-blocked wants"},
        {{"--json=1"}, 2, "no value allowed for --json"},
        {{"--prometheus="}, 2, "--prometheus wants a file name"},
        {{"--proc", ""}, 2, "--proc wants a folder"},
        {{"--walk", "kernel", "--verbose"}, 0, ""},
        {{"--walk=proc", "--proc", "/tmp"}, 0, ""},
        {{"--walk"}, 2, "missing value for --walk"},
        {{"--walk", "bpf"}, 2, "--walk wants proc, kernel or auto, not bpf"},
        {{"--walk", "kernel", "--proc", "/tmp"}, 2, "--walk kernel finds the tasks of this"},
        {{"--verbose=1"}, 2, "no value allowed for --verbose"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"extra"}, 2, "unknown option extra"},
    };
    for (const Row& r : rows) {
        std::vector<char*> argv = {const_cast<char*>("hangscope-why")};
        std::string joined;
        for (const char* a : r.args) {
            argv.push_back(const_cast<char*>(a));
            joined += std::string(a) + " ";
        }
        SCOPED_TRACE(joined);
        WhyOptions o;
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        EXPECT_EQ(why_options_parse(static_cast<int>(argv.size()), argv.data(), &o, out, err),
                  r.status);
        std::string err_text(4096, '\0');
        std::rewind(err);
        err_text.resize(std::fread(&err_text[0], 1, err_text.size(), err));
        if (r.status == 2) {
            EXPECT_EQ(err_text.rfind("hangscope-why: ", 0), 0u) << err_text;
            EXPECT_NE(err_text.find(r.error), std::string::npos) << err_text;
            EXPECT_NE(err_text.find(kWhyUsage), std::string::npos);
        } else {
            EXPECT_EQ(err_text, "");
        }
        std::fclose(out);
        std::fclose(err);
    }
}

TEST(Options, ParsedValues) {
    const char* args[] = {"hangscope-why", "--watch", "2.5",     "--min-blocked=120", "--json",
                          "--proc",        "/p",      "--stack", "--prometheus",      "m.prom"};
    WhyOptions o;
    ASSERT_EQ(why_options_parse(10, const_cast<char**>(args), &o), 0);
    EXPECT_DOUBLE_EQ(o.watch, 2.5);
    EXPECT_DOUBLE_EQ(o.min_blocked, 120);
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.stack);
    EXPECT_EQ(o.proc, "/p");
    EXPECT_EQ(o.prometheus, "m.prom");
    EXPECT_TRUE(o.proc_given);
    EXPECT_EQ(o.walk, WalkMode::automatic);
    const char* walk_args[] = {"hangscope-why", "--walk", "kernel", "--verbose"};
    WhyOptions w;
    ASSERT_EQ(why_options_parse(4, const_cast<char**>(walk_args), &w), 0);
    EXPECT_EQ(w.walk, WalkMode::kernel);
    EXPECT_TRUE(w.verbose);
    WhyOptions d;
    ASSERT_EQ(why_options_parse(1, const_cast<char**>(args), &d), 0);
    EXPECT_EQ(d.watch, 0);
    EXPECT_EQ(d.min_blocked, 0);
    EXPECT_FALSE(d.json);
    EXPECT_EQ(d.proc, "/proc");
    EXPECT_FALSE(d.proc_given);
    EXPECT_FALSE(d.verbose);
    EXPECT_EQ(d.prometheus, "");
}

} // namespace
