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
    for (const char* name : {"read", "write", "pread64", "pwrite64", "readv", "writev", "fsync",
                             "fdatasync", "ftruncate", "fallocate", "getdents64", "ioctl", "flock",
                             "fcntl", "close", "sendfile", "splice", "copy_file_range"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(syscall_takes_fd(name));
    }
    for (const char* name : {"openat", "clone", "wait4", "futex", "mmap", "newfstatat", "", "rea",
                             "reads", "writevv"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(syscall_takes_fd(name));
    }
}

TEST(Syscalls, SyscallFileLines) {
    struct Row {
        const char* text;
        bool known;
        long nr;
        unsigned long long arg0;
    } rows[] = {
        {"0 0x3 0x55d0 0x1000 0x0 0x0 0x0 0x7ffc 0x7f38\n", true, 0, 3},
        {"0 0xffffffff00000004 0x1 0x2 0x3 0x4 0x5 0x6 0x7\n", true, 0, 0xffffffff00000004ULL},
        {"-1 0x7ffcab7b8b28 0x7fbd27d182ad\n", true, -1, 0},
        {"running\n", false, -1, 0},
        {"", false, -1, 0},
        {"-2 0x1 0x2\n", false, -1, 0},
        {"12x 0x1\n", false, -1, 0},
        {"0 3 0x1\n", false, -1, 0},
        {"0\n", false, -1, 0},
        {"99999999999999999999 0x1\n", false, -1, 0},
        {"451 0x0 0x1 0x2 0x3 0x4 0x5 0x6 0x7", true, 451, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        SyscallState s;
        EXPECT_EQ(parse_syscall(r.text, &s), r.known);
        EXPECT_EQ(s.known, r.known);
        if (!r.known) continue;
        EXPECT_EQ(s.nr, r.nr);
        EXPECT_EQ(s.arg0, r.arg0);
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
        WhyMount m;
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
        double value;
    } rows[] = {
        {"se.exec_start   :   368847.772506\nse.vruntime : 1\n", "se.exec_start", true,
         368847.772506},
        // A name with a line feed in the sched file's first line cannot forge the field.
        {"x\nse.exec_start: (5, #threads: 1)\n---\nse.exec_start : 12.5\n", "se.exec_start", true,
         12.5},
        {"se.exec_start_other : 3\n", "se.exec_start", false, 0},
        {" se.exec_start : 3\n", "se.exec_start", false, 0},
        {"se.exec_start :\n4\n", "se.exec_start", false, 0},
        {"se.exec_start : 4 5\n", "se.exec_start", false, 0},
        {"se.exec_start : inf\n", "se.exec_start", false, 0},
        {"se.exec_start : 7", "se.exec_start", true, 7},
        {"voluntary_ctxt_switches:\t824\nnonvoluntary_ctxt_switches:\t58\n",
         "nonvoluntary_ctxt_switches", true, 58},
        {"nonvoluntary_ctxt_switches:\t58\nvoluntary_ctxt_switches:\t824\n",
         "voluntary_ctxt_switches", true, 824},
        {"pos:\t0\nflags:\t0100000\nmnt_id:\t24\nino:\t3\n", "mnt_id", true, 24},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        double v = 0;
        EXPECT_EQ(field_number(r.text, r.key, &v), r.found);
        if (r.found) {
            EXPECT_DOUBLE_EQ(v, r.value);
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

// The observed blocked time across the scans of a watch.
TEST(BlockedWatch, CountsFromTheFirstScanThatSawTheTaskSo) {
    BlockedWatch watch;
    struct Step {
        double now;
        long voluntary;
        unsigned long long start;
        double expected;
    } steps[] = {
        {10, 5, 100, -1}, // first seen
        {11, 5, 100, 1},  {13, 5, 100, 3},
        {14, 6, 100, -1},                   // it ran in between: counting starts again
        {15, 6, 100, 1},  {16, 6, 200, -1}, // the same tid, another task
        {17, 6, 200, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("at " + std::to_string(s.now));
        watch.begin_scan(s.now);
        EXPECT_DOUBLE_EQ(watch.observe(40, 41, s.start, static_cast<double>(s.voluntary), 2),
                         s.expected);
        // A second task seen from the start, to show the entries stay apart.
        EXPECT_DOUBLE_EQ(watch.observe(7, 7, 1, 1, 1), s.now == 10 ? -1 : s.now - 10);
        watch.end_scan();
    }
    // A scan that does not see a task forgets it.
    watch.begin_scan(20);
    watch.end_scan();
    watch.begin_scan(21);
    EXPECT_EQ(watch.observe(7, 7, 1, 1, 1), -1);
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
        {{"--min-blocked", "-3"}, 2, "--min-blocked wants"},
        {{"--json=1"}, 2, "no value allowed for --json"},
        {{"--prometheus="}, 2, "--prometheus wants a file name"},
        {{"--proc", ""}, 2, "--proc wants a folder"},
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
    WhyOptions d;
    ASSERT_EQ(why_options_parse(1, const_cast<char**>(args), &d), 0);
    EXPECT_EQ(d.watch, 0);
    EXPECT_EQ(d.min_blocked, 0);
    EXPECT_FALSE(d.json);
    EXPECT_EQ(d.proc, "/proc");
    EXPECT_EQ(d.prometheus, "");
}

} // namespace
