// The scanner on small fake /proc trees, one table row per tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "monitor/scanner.h"
#include "support/fake_proc.h"

namespace {

namespace fs = std::filesystem;

const char* const kNone = "(none - no process is stuck in uninterruptible sleep)";
const char* const kNoUptime = "hangscope: cannot read /proc/uptime";
const std::string kUptime = "1000.50 3000.25\n";

using hs_test::FakeProc;
using hs_test::stat_line;

// What a fake process directory holds; a missing file is left out, kDir makes a directory.
const char* const kDir = "\x01dir";
struct Proc {
    std::string name;
    std::optional<std::string> stat;
    std::optional<std::string> wchan;
};

struct Rec {
    std::string name; // the directory the record comes from
    int pid;
    std::string comm;
    std::string wchan;
    double age;
};

using Listing = std::vector<std::string>;

struct Row {
    const char* name;
    std::optional<std::string> uptime;
    std::vector<Proc> procs;
    int result;
    std::string status;
    std::string summary;
    // Records in any order: they are expected in the order the directory lists them, the
    // first `result` of them.
    std::vector<Rec> records;
    // Where the summary depends on the listing order (ties).
    std::function<std::string(const Listing&)> summary_for = nullptr;
    int total = -1; // D-state processes found; -1: the result, or 0 when that is -1
};

Proc dproc(const std::string& name, const std::string& comm, unsigned long long start,
           std::optional<std::string> wchan = std::string("io_schedule")) {
    return {name, stat_line(name, comm, 'D', start), wchan};
}

std::string summary_text(int count, int pid, const std::string& comm, const char* age,
                         const std::string& wchan) {
    return std::to_string(count) + " process(es) in D-state; longest-stuck: pid " +
           std::to_string(pid) + " (" + comm + ") " + age + "s on " + wchan;
}

std::string status(int count) {
    return "hangscope: " + std::to_string(count) + " process(es) in D-state now";
}

Listing listing_of(const fs::path& root) {
    Listing names;
    DIR* dir = opendir(root.c_str());
    while (dirent* e = readdir(dir))
        names.push_back(e->d_name);
    closedir(dir);
    return names;
}

size_t position(const Listing& listing, const std::string& name) {
    for (size_t i = 0; i < listing.size(); ++i)
        if (listing[i] == name) return i;
    return listing.size();
}

// 130 processes in state D with ages 0.1 s apart from pid to pid: the two youngest are left
// out, wherever the listing puts them.
Row many_row() {
    Row row{"130 D processes: the 128 stuck longest kept, all counted, the longest among all",
            kUptime,
            {},
            kDstMax,
            status(130),
            summary_text(130, 5000, "p5000", "1000.0", "w5000"),
            {},
            nullptr};
    for (int i = 0; i < 130; ++i) {
        std::string name = std::to_string(5000 + i);
        unsigned long long start = 50 + 10 * static_cast<unsigned long long>(i);
        row.procs.push_back(dproc(name, "p" + name, start, "w" + name));
        if (i < kDstMax)
            row.records.push_back({name, 5000 + i, "p" + name, "w" + name, 1000.0 - i * 0.1});
    }
    row.total = 130;
    return row;
}

std::vector<Row> rows() {
    const std::string long_comm(70, 'c');
    const std::string long_wchan(80, 'w');
    std::string pad_comm(1100, 'x');
    std::string long_tail = stat_line("31", "tail", 'D', 50);
    long_tail.insert(long_tail.size() - 1, std::string(2000, '7'));
    return {
        {"no process in state D",
         kUptime,
         {{"1", stat_line("1", "init", 'S', 1), "0"}, {"2", stat_line("2", "cc", 'R', 9), "0"}},
         0,
         status(0),
         kNone,
         {}},
        {"entries that spell no pid skipped: non-numeric, 12ab, 012",
         kUptime,
         {{"self", stat_line("77", "self", 'D', 50), "x"},
          {"sys", stat_line("78", "sys", 'D', 50), "x"},
          {"x12", stat_line("79", "x12", 'D', 50), "x"},
          dproc("12ab", "odd", 50, "pipe_read"),
          dproc("012", "zero", 50, "pipe_read"),
          dproc("13", "fine", 50, "pipe_write")},
         1,
         status(1),
         summary_text(1, 13, "fine", "1000.0", "pipe_write"),
         {{"13", 13, "fine", "pipe_write", 1000.0}}},
        {"tie for the longest goes to the first listed",
         kUptime,
         {dproc("200", "first", 50, "a"), dproc("300", "second", 50, "b"),
          dproc("400", "young", 90050, "c")},
         3,
         status(3),
         "",
         {{"200", 200, "first", "a", 1000.0},
          {"300", 300, "second", "b", 1000.0},
          {"400", 400, "young", "c", 100.0}},
         [](const Listing& l) {
             return position(l, "200") < position(l, "300")
                        ? summary_text(3, 200, "first", "1000.0", "a")
                        : summary_text(3, 300, "second", "1000.0", "b");
         }},
        {"command name with ) and spaces; state read after the last )",
         kUptime,
         {{"7", stat_line("7", "x) S (y z", 'D', 25050), "nfs_wait"},
          {"8", stat_line("8", "a) D (b", 'S', 50), "0"}},
         1,
         status(1),
         summary_text(1, 7, "x) S (y z", "750.0", "nfs_wait"),
         {{"7", 7, "x) S (y z", "nfs_wait", 750.0}}},
        {"command name over 63 characters is cut",
         kUptime,
         {dproc("9", long_comm, 50)},
         1,
         status(1),
         summary_text(1, 9, long_comm.substr(0, 63), "1000.0", "io_schedule"),
         {{"9", 9, long_comm.substr(0, 63), "io_schedule", 1000.0}}},
        {"start time after the uptime gives age 0",
         kUptime,
         {dproc("10", "late", 200000)},
         1,
         status(1),
         summary_text(1, 10, "late", "0.0", "io_schedule"),
         {{"10", 10, "late", "io_schedule", 0.0}}},
        {"wait channel missing, unreadable, empty, line ends, too long",
         kUptime,
         {dproc("20", "nowchan", 50, std::nullopt), dproc("21", "dirwchan", 100, kDir),
          dproc("22", "empty", 150, ""), dproc("23", "lf", 200, "io_schedule\nnext\n"),
          dproc("24", "crlf", 250, "rpc_wait\r\n"), dproc("25", "long", 300, long_wchan),
          dproc("26", "blankline", 350, "\n")},
         7,
         status(7),
         summary_text(7, 20, "nowchan", "1000.0", "?"),
         {{"20", 20, "nowchan", "?", 1000.0},
          {"21", 21, "dirwchan", "?", 999.5},
          {"22", 22, "empty", "?", 999.0},
          {"23", 23, "lf", "io_schedule", 998.5},
          {"24", 24, "crlf", "rpc_wait", 998.0},
          {"25", 25, "long", long_wchan.substr(0, 63), 997.5},
          {"26", 26, "blankline", "", 997.0}}},
        many_row(),
        {"uptime missing", std::nullopt, {dproc("5", "a", 50)}, -1, kNoUptime, "", {}},
        {"uptime not a number", "abc 12\n", {dproc("5", "a", 50)}, -1, kNoUptime, "", {}},
        {"uptime negative", "-3.5 12\n", {dproc("5", "a", 50)}, -1, kNoUptime, "", {}},
        {"uptime nan", "nan 12\n", {dproc("5", "a", 50)}, -1, kNoUptime, "", {}},
        {"uptime inf", "inf 12\n", {dproc("5", "a", 50)}, -1, kNoUptime, "", {}},
        {"uptime -nan", "-nan 12\n", {dproc("5", "a", 50)}, -1, kNoUptime, "", {}},
        {"uptime out of range", "1e999 12\n", {dproc("5", "a", 50)}, -1, kNoUptime, "", {}},
        {"unreadable or malformed stat lines are skipped",
         kUptime,
         {{"40", "40 (noparen D 1 1 1 0 -1 1 1 0 0 0 0 0 0 0 20 0 1 0 50 1\n", "x"},
          {"41", "41 (endsatparen)", "x"},
          {"42", std::nullopt, "x"},
          {"43", "", "x"},
          {"44", "44 (short) D 1 1 1\n", "x"},
          {"45", kDir, "x"},
          dproc("46", "fine", 50)},
         1,
         status(1),
         summary_text(1, 46, "fine", "1000.0", "io_schedule"),
         {{"46", 46, "fine", "io_schedule", 1000.0}}},
        {"pid that does not fit an int is skipped",
         kUptime,
         {dproc("99999999999", "huge", 50), dproc("2147483648", "over", 50),
          dproc("2147483647", "max", 50)},
         1,
         status(1),
         summary_text(1, 2147483647, "max", "1000.0", "io_schedule"),
         {{"2147483647", 2147483647, "max", "io_schedule", 1000.0}}},
        {"the first 1023 bytes of stat count, line feeds and all",
         kUptime,
         {{"30", "30 (" + pad_comm + ") D 1 1 1 0 -1 1 1 0 0 0 0 0 0 0 20 0 1 0 50 1\n", "x"},
          {"31", long_tail, "tail_wait"},
          {"32", "32 (two\n) D 1 1 1 0 -1 1 1 0 0 0 0 0 0 0 20 0 1 0 100 1\n", "x"},
          {"33", stat_line("33", "a\n) S (b\n", 'D', 150), "y"},
          {"34", stat_line("34", "s\n) D (b\n", 'S', 50), "z"}},
         3,
         status(3),
         summary_text(3, 31, "tail", "1000.0", "tail_wait"),
         {{"31", 31, "tail", "tail_wait", 1000.0},
          {"32", 32, "two\n", "x", 999.5},
          {"33", 33, "a\n) S (b\n", "y", 999.0}}},
    };
}

void write_file(const fs::path& path, const std::string& text) {
    if (text == kDir) {
        fs::create_directory(path);
        return;
    }
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ScanDstate, FakeProcTrees) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        FakeProc tree;
        if (row.uptime) write_file(tree.root() / "uptime", *row.uptime);
        for (const Proc& p : row.procs) {
            fs::create_directory(tree.root() / p.name);
            if (p.stat) write_file(tree.root() / p.name / "stat", *p.stat);
            if (p.wchan) write_file(tree.root() / p.name / "wchan", *p.wchan);
        }
        Listing listing = listing_of(tree.root());

        dst_t records[kDstMax];
        char status[128], summary[256];
        std::memset(summary, 'z', sizeof summary);
        int total = -2;
        int result = scan_dstate_at(tree.root().c_str(), records, status, summary, &total);

        ASSERT_EQ(result, row.result);
        EXPECT_EQ(total, row.total >= 0 ? row.total : std::max(row.result, 0));
        EXPECT_STREQ(status, row.status.c_str());
        std::string want_summary = row.summary_for ? row.summary_for(listing) : row.summary;
        EXPECT_STREQ(summary, want_summary.c_str());

        std::vector<Rec> want = row.records;
        std::stable_sort(want.begin(), want.end(), [&](const Rec& a, const Rec& b) {
            return position(listing, a.name) < position(listing, b.name);
        });
        for (int i = 0; i < result; ++i) {
            SCOPED_TRACE("record " + std::to_string(i) + " from " + want[i].name);
            EXPECT_EQ(records[i].pid, want[i].pid);
            EXPECT_STREQ(records[i].comm, want[i].comm.c_str());
            EXPECT_STREQ(records[i].wchan, want[i].wchan.c_str());
            EXPECT_DOUBLE_EQ(records[i].age, want[i].age);
        }
    }
}

// A FIFO where a process's file should be is never read: a scan would wait for a writer that
// may never come. A stat that is one passes the process over; a wait channel that is one
// reads as unknown. Nothing writes to these pipes: a scan that opened one would not return.
TEST(ScanDstate, AFifoInTheTreeIsPassedOverWithoutWaiting) {
    FakeProc tree;
    write_file(tree.root() / "uptime", kUptime);
    for (const char* pid : {"60", "61"})
        fs::create_directory(tree.root() / pid);
    ASSERT_EQ(mkfifo((tree.root() / "60" / "stat").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((tree.root() / "60" / "wchan").c_str(), 0600), 0);
    write_file(tree.root() / "61" / "stat", stat_line("61", "reader", 'D', 50));
    ASSERT_EQ(mkfifo((tree.root() / "61" / "wchan").c_str(), 0600), 0);

    dst_t records[kDstMax];
    char status[128], summary[256];
    ASSERT_EQ(scan_dstate_at(tree.root().c_str(), records, status, summary), 1);
    EXPECT_EQ(records[0].pid, 61);
    EXPECT_STREQ(records[0].wchan, "?");
}

// 300 processes in state D: the 128 stuck longest are the records, in the order of the listing,
// every count is 300, and the longest-stuck is found among all; of two equally long-stuck, the
// first listed is named. The two oldest stand far down the listing.
TEST(ScanDstate, ThreeHundredProcessesAreAllCounted) {
    constexpr int kProcs = 300;
    FakeProc tree;
    write_file(tree.root() / "uptime", kUptime);
    for (int i = 0; i < kProcs; ++i)
        fs::create_directory(tree.root() / std::to_string(7000 + i));
    Listing listed;
    for (const std::string& name : listing_of(tree.root()))
        if (name[0] >= '0' && name[0] <= '9') listed.push_back(name);
    ASSERT_EQ(listed.size(), size_t(kProcs));
    // By listing position: the longest-stuck at 200 and again at 250, the others younger
    // the later they are listed.
    auto start_of = [](size_t at) -> unsigned long long {
        return at == 200 || at == 250 ? 50 : 100 + 10 * at;
    };
    for (size_t at = 0; at < listed.size(); ++at) {
        const std::string& name = listed[at];
        write_file(tree.root() / name / "stat", stat_line(name, "c" + name, 'D', start_of(at)));
        write_file(tree.root() / name / "wchan", "w" + name);
    }
    ASSERT_EQ(listing_of(tree.root()).size(), size_t(kProcs) + 3); // ".", "..", "uptime"

    dst_t records[kDstMax];
    char status[128], summary[256];
    int total = 0;
    const int result = scan_dstate_at(tree.root().c_str(), records, status, summary, &total);
    ASSERT_EQ(result, kDstMax);
    EXPECT_EQ(total, kProcs);
    EXPECT_STREQ(status, "hangscope: 300 process(es) in D-state now");
    const std::string& best = listed[200];
    EXPECT_EQ(summary, summary_text(kProcs, std::stoi(best), "c" + best, "1000.0", "w" + best));
    std::vector<size_t> kept; // listing positions
    for (size_t at = 0; at < kDstMax - 2; ++at)
        kept.push_back(at);
    kept.push_back(200);
    kept.push_back(250);
    for (int i = 0; i < result; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const std::string& name = listed[kept[static_cast<size_t>(i)]];
        EXPECT_EQ(records[i].pid, std::stoi(name));
        EXPECT_EQ(records[i].comm, "c" + name);
        EXPECT_EQ(records[i].wchan, "w" + name);
        EXPECT_DOUBLE_EQ(records[i].age,
                         1000.5 -
                             static_cast<double>(start_of(kept[static_cast<size_t>(i)])) / 100);
    }
}

// parse_stat on whole stat texts, each copied into a buffer of exactly its size (no
// terminator), so that a read past the end shows under AddressSanitizer.
TEST(ParseStat, WholeTexts) {
    struct Case {
        const char* name;
        std::string text;
        double ticks_per_second;
        bool ok;
        std::string comm;
        double age;
    };
    const std::string tail = " 1 1 1 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 ";
    const std::vector<Case> cases = {
        {"plain", stat_line("5", "bash", 'D', 250), 100, true, "bash", 997.5},
        {"250 ticks per second", stat_line("5", "bash", 'D', 250), 250, true, "bash", 999},
        {"no line end", "5 (x) D" + tail + "300", 100, true, "x", 997},
        {"line feeds and NUL in the name", stat_line("5", std::string("a\nb\0c", 5), 'D', 0), 100,
         true, "a\nb", 1000},
        {"escape sequence in the name", stat_line("5", "\x1b[2J\x1b[31mred", 'D', 0), 100, true,
         "\x1b[2J\x1b[31mred", 1000},
        {"no open paren", "5 x) D" + tail + "0\n", 100, true, "", 1000},
        {"open paren after the last close paren", "5 x) D (" + tail + "0\n", 100, false, "", 0},
        {"not in state D", stat_line("5", "x", 'S', 0), 100, false, "", 0},
        {"state D inside the name only", stat_line("5", "x) D (y", 'R', 0), 100, false, "", 0},
        {"ends at the close paren", "5 (x)", 100, false, "", 0},
        {"ends at the state", "5 (x) D", 100, false, "", 0},
        {"start time missing", "5 (x) D" + tail, 100, false, "", 0},
        {"a field that is no number", "5 (x) D 1 1 1 0 -1 4194560 x 0 0 0 3 1 0 0 20 0 1 0 0\n",
         100, false, "", 0},
        {"NUL before the start time",
         "5 (x) D" + tail +
             std::string("\0"
                         "5",
                         2),
         100, false, "", 0},
        {"start time past 64 bits", "5 (x) D" + tail + "99999999999999999999999\n", 100, true, "x",
         0},
        {"empty", "", 100, false, "", 0},
        {"only a close paren", ")", 100, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> exact(c.text.begin(), c.text.end());
        dst_t rec{};
        rec.pid = 77;
        ASSERT_EQ(parse_stat(exact.data(), exact.size(), 1000.0, c.ticks_per_second, &rec), c.ok);
        EXPECT_EQ(rec.pid, 77);
        if (!c.ok) continue;
        EXPECT_EQ(rec.comm, c.comm);
        EXPECT_DOUBLE_EQ(rec.age, c.age);
    }
}

// Every prefix of a stat text parses or not without reading past its end, and a name too
// long for the record is cut to 63 bytes.
TEST(ParseStat, EveryPrefixStaysInside) {
    const std::string text = stat_line("123", std::string(80, 'n') + ")\n(", 'D', 4200);
    dst_t rec{};
    for (size_t size = 0; size <= text.size(); ++size) {
        std::vector<char> exact(text.begin(), text.begin() + static_cast<long>(size));
        parse_stat(exact.data(), size, 100.0, 100.0, &rec);
    }
    ASSERT_TRUE(parse_stat(text.data(), text.size(), 100.0, 100.0, &rec));
    EXPECT_EQ(rec.comm, std::string(63, 'n'));
    EXPECT_DOUBLE_EQ(rec.age, 58);
}

} // namespace

namespace {

// A stat line of a process of `threads` threads (field 20).
std::string threads_stat(const std::string& pid, const std::string& comm, char state,
                         unsigned long long start, int threads) {
    return stat_line(pid, comm, state, start, 0x400100, threads);
}

std::string sched(double exec_start_ms) {
    return hs_test::sched_text("x", 1, exec_start_ms);
}

// Files of a fake tree by path, and what the scan must make of it.
struct ThreadRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    struct Want {
        int pid;
        std::string wchan;
        int stuck, threads;
        double blocked;
    };
    std::vector<Want> records; // in pid order (the fake tree's listing order is free)
    std::string summary;
};

} // namespace

// A process is stuck when one of its threads is; the summary names the one blocked longest,
// by the scheduler's figure where a tree has one (its own thread-self/sched is the clock).
TEST(ScanDstate, StuckThreadsAndBlockedTimes) {
    const std::string clock = "thread-self/sched";
    const ThreadRow rows[] = {
        {"only a worker thread is stuck",
         {{"100/stat", threads_stat("100", "db&backup", 'S', 0, 3)},
          {"100/wchan", "futex_wait_queue\n"},
          {"100/task/100/stat", threads_stat("100", "db&backup", 'S', 0, 3)},
          {"100/task/101/stat", threads_stat("101", "worker", 'D', 10, 3)},
          {"100/task/101/wchan", "request_wait_answer\n"},
          {"100/task/102/stat", threads_stat("102", "other", 'S', 10, 3)}},
         {{100, "request_wait_answer", 1, 3, -1}},
         "1 process(es) in D-state; longest-stuck: pid 100 (db&backup) 1000.5s on "
         "request_wait_answer"},
        {"one thread: its task folder is not read",
         {{"200/stat", threads_stat("200", "single", 'S', 0, 1)},
          {"200/task/201/stat", threads_stat("201", "ghost", 'D', 0, 1)}},
         {},
         kNone},
        {"the main thread and another stuck: the longest-blocked names the wait",
         {{"300/stat", threads_stat("300", "both", 'D', 0, 2)},
          {"300/wchan", "main_wait\n"},
          {"300/sched", sched(995000)},
          {"300/task/301/stat", threads_stat("301", "w", 'D', 0, 2)},
          {"300/task/301/wchan", "thread_wait\n"},
          {"300/task/301/sched", sched(900000)},
          {clock, sched(1000000)}},
         {{300, "thread_wait", 2, 2, 100}},
         "1 process(es) in D-state; longest-stuck: pid 300 (both) 100.0s on thread_wait"},
        {"blocked longest beats oldest",
         {{"400/stat", threads_stat("400", "old", 'D', 0, 1)},
          {"400/wchan", "a\n"},
          {"400/sched", sched(990000)},
          {"401/stat", threads_stat("401", "young", 'D', 50000, 1)},
          {"401/wchan", "b\n"},
          {"401/sched", sched(700000)},
          {clock, sched(1000000)}},
         {{400, "a", 1, 1, 10}, {401, "b", 1, 1, 300}},
         "2 process(es) in D-state; longest-stuck: pid 401 (young) 300.0s on b"},
        {"no scheduler figure: the age stands in",
         {{"500/stat", threads_stat("500", "old", 'D', 0, 1)},
          {"500/wchan", "a\n"},
          {"501/stat", threads_stat("501", "young", 'D', 50000, 1)},
          {"501/wchan", "b\n"}},
         {{500, "a", 1, 1, -1}, {501, "b", 1, 1, -1}},
         "2 process(es) in D-state; longest-stuck: pid 500 (old) 1000.5s on a"},
    };
    for (const ThreadRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeProc tree;
        tree.file("uptime", kUptime);
        for (const auto& [path, text] : row.files)
            tree.file(path, text);
        dst_t records[kDstMax];
        char status[128], summary[256];
        const int result = scan_dstate_at(tree.root().c_str(), records, status, summary);
        ASSERT_EQ(result, static_cast<int>(row.records.size()));
        EXPECT_STREQ(summary, row.summary.c_str());
        std::sort(records, records + result,
                  [](const dst_t& a, const dst_t& b) { return a.pid < b.pid; });
        for (int i = 0; i < result; ++i) {
            const ThreadRow::Want& want = row.records[static_cast<size_t>(i)];
            SCOPED_TRACE(want.pid);
            EXPECT_EQ(records[i].pid, want.pid);
            EXPECT_STREQ(records[i].wchan, want.wchan.c_str());
            EXPECT_EQ(records[i].stuck, want.stuck);
            EXPECT_EQ(records[i].threads, want.threads);
            EXPECT_NEAR(records[i].blocked, want.blocked, 1e-6);
        }
    }
}

// More processes stuck than the records hold: those stuck longest are kept, by the scheduler's
// blocked time where it tells, by their age where it does not, and of equals the lower pids;
// they stand in the order of the listing.
TEST(ScanDstate, OverCapacityKeepsThoseStuckLongest) {
    FakeProc tree;
    tree.file("uptime", kUptime);
    tree.file("thread-self/sched", sched(1000000));
    std::vector<int> kept;
    for (int pid = 5000; pid < 5130; ++pid) {
        const std::string name = std::to_string(pid);
        tree.file(name + "/stat", threads_stat(name, "c" + name, 'D', 50, 1));
        tree.file(name + "/wchan", "w" + name);
        // Blocked 10 s by the scheduler, but the last two unknown: their age of 1000 s counts.
        if (pid < 5128) tree.file(name + "/sched", sched(990000));
        if (pid < 5126 || pid >= 5128) kept.push_back(pid);
    }
    std::vector<int> listed;
    for (const std::string& name : listing_of(tree.root()))
        if (name[0] >= '0' && name[0] <= '9') listed.push_back(std::stoi(name));
    std::vector<int> want;
    for (const int pid : listed)
        if (std::find(kept.begin(), kept.end(), pid) != kept.end()) want.push_back(pid);

    dst_t records[kDstMax];
    char status[128], summary[256];
    int total = 0;
    const int result = scan_dstate_at(tree.root().c_str(), records, status, summary, &total);
    ASSERT_EQ(result, kDstMax);
    EXPECT_EQ(total, 130);
    EXPECT_STREQ(status, "hangscope: 130 process(es) in D-state now");
    const int first_unknown =
        position(listing_of(tree.root()), "5128") < position(listing_of(tree.root()), "5129")
            ? 5128
            : 5129;
    EXPECT_EQ(summary, summary_text(130, first_unknown, "c" + std::to_string(first_unknown),
                                    "1000.0", "w" + std::to_string(first_unknown)));
    for (int i = 0; i < result; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(records[i].pid, want[static_cast<size_t>(i)]);
        EXPECT_EQ(records[i].wchan, "w" + std::to_string(want[static_cast<size_t>(i)]));
    }
}
