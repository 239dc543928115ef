#pragma once
// Fake /proc trees for hangscope-why: tasks with exactly the files a test gives them.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "e2e/harness.h"

namespace why_test {

// $HS_BINARY_DIR/hangscope-why, and the dead FUSE file system beside it.
std::string why_path();
std::string deadfs_path();

// A stat line as the kernel writes it: state field 3, flags 9, threads 20, start time 22.
std::string stat_line(int pid, const std::string& comm, char state, unsigned long flags = 0x400100,
                      int threads = 1, unsigned long long start = 5000);

// A sched file as the kernel writes it, with se.exec_start in milliseconds.
std::string sched_text(const std::string& comm, int pid, double exec_start);

struct FakeFd {
    std::string target; // what the fd link points to
    std::string fdinfo; // empty: no fdinfo file
};

struct FakeTask {
    int pid = 0, tid = 0;
    std::string comm;
    char state = 'D';
    unsigned long flags = 0x400100;
    int threads = 1;                    // of the process: written into the main thread's stat
    std::optional<double> exec_start;   // the sched file's se.exec_start; none: no sched file
    std::optional<std::string> syscall; // the syscall file
    std::optional<std::string> wchan;
    std::optional<std::string> stack;
    std::optional<std::string> mountinfo;
    std::optional<std::pair<long, long>> switches; // voluntary, nonvoluntary: a status file
    std::map<int, FakeFd> fds;
};

class FakeProc {
  public:
    const std::string& root() const { return dir_.path(); }
    // A file (and its parent folders) under the root.
    void file(const std::string& rel, const std::string& content);
    void link(const std::string& rel, const std::string& target);
    // The task's stat in PID/task/TID (and in PID when it is the main thread), and its files.
    void task(const FakeTask& t);
    // The scanning thread's own sched file, with se.exec_start in milliseconds.
    void self_exec_start(double ms);

  private:
    e2e::TempDir dir_;
};

// A mountinfo line; `point` and `source` as the kernel escapes them.
std::string mountinfo_line(int id, const std::string& point, const std::string& fstype,
                           const std::string& source);

} // namespace why_test
