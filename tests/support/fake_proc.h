#pragma once
// Fake trees laid out like /proc, for the tests of both programs: the scanner and hangscope
// run over them, hangscope-why's scan and the program itself. Files hold exactly what a test
// gives them (Linux only, no X).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace hs_test {

// A stat line as the kernel writes it: state field 3, flags 9, threads 20, start time 22 (in
// clock ticks).
std::string stat_line(const std::string& pid, const std::string& comm, char state,
                      unsigned long long start = 5000, unsigned long flags = 0x400100,
                      int threads = 1);

// A sched file as the kernel writes it, with se.exec_start in milliseconds.
std::string sched_text(const std::string& comm, int pid, double exec_start);

// A mountinfo line; `point` and `source` as the kernel escapes them.
std::string mountinfo_line(int id, const std::string& point, const std::string& fstype,
                           const std::string& source);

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

// A fresh tree under /tmp, removed with everything in it by the destructor.
class FakeProc {
  public:
    const std::filesystem::path& root() const { return root_; }
    // A file (and its parent folders) under the root.
    void file(const std::string& rel, const std::string& content) const;
    void link(const std::string& rel, const std::string& target) const;
    // A process folder `name` with the stat and wchan files given (a missing one is left out).
    void add(const std::string& name, const std::optional<std::string>& stat,
             const std::optional<std::string>& wchan) const;
    // The task's stat in PID/task/TID (and in PID when it is the main thread), and its files.
    void task(const FakeTask& t) const;
    // The scanning thread's own sched file, with se.exec_start in milliseconds.
    void self_exec_start(double ms) const;

  private:
    TempDir dir_;
    std::filesystem::path root_{dir_.path()};
};

// `argv` run in a private mount namespace in which `root` covers /proc (needs root).
std::vector<std::string> over_proc(const std::string& root, const std::vector<std::string>& argv);

} // namespace hs_test
