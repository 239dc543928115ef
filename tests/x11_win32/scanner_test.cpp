// The scanner of the Windows build on a tree laid out like /proc, written here: the same scan
// as on Linux, its files opened by their full paths (folder separators of either kind).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "monitor/details.h"
#include "monitor/scanner.h"

namespace {

namespace fs = std::filesystem;

std::string stat_line(const std::string& pid, const std::string& comm, char state,
                      unsigned long long start, int threads = 1) {
    return pid + " (" + comm + ") " + state + " 1 " + pid + " " + pid +
           " 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 " + std::to_string(threads) + " 0 " +
           std::to_string(start) + " 1000 100\n";
}

class Tree {
  public:
    Tree() {
        root_ =
            fs::temp_directory_path() /
            ("hs_win32_tree_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(root_);
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void file(const std::string& rel, const std::string& text) const {
        const fs::path path = root_ / fs::path(rel);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void folder(const std::string& rel) const { fs::create_directories(root_ / fs::path(rel)); }
    std::string root() const { return root_.string(); } // with backslashes

  private:
    fs::path root_;
};

TEST(WindowsScanner, ReadsATreeByPath) {
    Tree tree;
    tree.file("uptime", "1000.50 3000.25\n");
    tree.file("20/stat", stat_line("20", "dd", 'D', 50));
    tree.file("20/wchan", "io_schedule");
    tree.file("21/stat", stat_line("21", "sleeper", 'S', 50));
    tree.file("21/wchan", "do_poll");
    tree.file("22/stat", stat_line("22", "nowchan", 'D', 25050));
    tree.folder("22/wchan"); // a folder where the file should be: not readable as one
    // A process of two threads, of which the worker is stuck.
    tree.file("30/stat", stat_line("30", "db", 'S', 100, 2)); // younger than 20
    tree.file("30/task/31/stat", stat_line("31", "worker", 'D', 100, 2));
    tree.file("30/task/31/wchan", "request_wait_answer\n");
    tree.file("self/stat", stat_line("99", "self", 'D', 50));
    tree.file("12ab/stat", stat_line("12", "odd", 'D', 50));

    dst_t records[kDstMax];
    char status[128], summary[256];
    int total = 0;
    TaskScan tasks;
    const int count = scan_dstate_at(tree.root().c_str(), records, status, summary, &total, &tasks);
    ASSERT_EQ(count, 3) << status;
    EXPECT_EQ(total, 3);
    EXPECT_STREQ(status, "hangscope: 3 process(es) in D-state now");
    EXPECT_STREQ(summary,
                 "3 process(es) in D-state; longest-stuck: pid 20 (dd) 1000.0s on io_schedule");
    std::sort(records, records + count,
              [](const dst_t& a, const dst_t& b) { return a.pid < b.pid; });
    EXPECT_EQ(records[0].pid, 20);
    EXPECT_STREQ(records[0].wchan, "io_schedule");
    EXPECT_DOUBLE_EQ(records[0].age, 1000.0);
    EXPECT_EQ(records[1].pid, 22);
    EXPECT_STREQ(records[1].wchan, "?");
    EXPECT_DOUBLE_EQ(records[1].age, 750.0);
    EXPECT_EQ(records[2].pid, 30);
    EXPECT_STREQ(records[2].comm, "db");
    EXPECT_STREQ(records[2].wchan, "request_wait_answer");
    EXPECT_EQ(records[2].threads, 2);
    EXPECT_EQ(records[2].stuck, 1);
    EXPECT_LT(records[2].blocked, 0); // no scheduler to ask

    // The band's details come from the same scan: the stuck worker by its tid and name.
    const DstDetails details = read_details(records, count, std::move(tasks));
    ASSERT_EQ(details.stuck_tasks.size(), 3u);
    ASSERT_EQ(details.stuck_tasks[2].size(), 1u);
    const StuckTask& worker = details.scan.tasks[static_cast<size_t>(details.stuck_tasks[2][0])];
    EXPECT_EQ(worker.tid, 31);
    EXPECT_STREQ(worker.comm, "worker");
    EXPECT_TRUE(details.waits[2].syscall.empty());
}

TEST(WindowsScanner, AnEmptyTreeAndNoTree) {
    Tree tree;
    tree.file("uptime", "5.0 1.0\n");
    dst_t records[kDstMax];
    char status[128], summary[256];
    EXPECT_EQ(scan_dstate_at(tree.root().c_str(), records, status, summary), 0);
    EXPECT_STREQ(status, "hangscope: 0 process(es) in D-state now");
    EXPECT_STREQ(summary, "(none - no process is stuck in uninterruptible sleep)");
    EXPECT_EQ(scan_dstate_at((tree.root() + "\\none").c_str(), records, status, summary), -1);
    EXPECT_STREQ(status, "hangscope: cannot read /proc/uptime");
    EXPECT_STREQ(summary, "");
}

} // namespace
