#pragma once
// Processes started by tests, with their output captured, and the folders they work in
// (Linux, no X). Everything started here is ended by the destructor of the object that
// started it.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/text_files.h"

namespace hs_test {

// A fresh directory, removed with everything in it by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// How often `needle` occurs in `text`, not overlapping.
int count_of(const std::string& text, const std::string& needle);

// Environment changes for a started process: a value sets the variable, kUnset removes it.
extern const char* const kUnset;
using Env = std::map<std::string, std::string>;

// Starts `argv` in a process group of its own with the changes of `env`, standard input from
// /dev/null and standard output and error on the descriptors given (-1: the test's own): its
// pid, or -1.
pid_t start_process(const std::vector<std::string>& argv, const Env& env, int out_fd, int err_fd);
// Kills the process group of `pid` (a pid from start_process; 0 or less: none) and reaps it.
void kill_and_reap(pid_t pid);

// A started process. Standard output and error go to files (no pipe can fill up), unless
// `stdout_fd` is given. The destructor kills the process group if it is still running.
class Proc {
  public:
    Proc(const std::vector<std::string>& argv, const Env& env, const std::string& out_dir,
         int stdout_fd = -1);
    ~Proc();
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits at most `seconds` for the end; true when it ended. Then exit_status() is the
    // status of a normal exit, or -1 after a signal (term_signal() names it).
    bool wait_exit(double seconds);
    bool running();
    int exit_status() const { return exit_status_; }
    int term_signal() const { return term_signal_; }
    void send_signal(int sig);
    std::string out() const { return read_file(out_path_); }
    std::string err() const { return read_file(err_path_); }
    // Wait at most `seconds` until standard output (error) holds `needle` at least `times`
    // times; no longer than the process runs.
    bool wait_out(const std::string& needle, int times, double seconds);
    bool wait_err(const std::string& needle, int times, double seconds);
    // Waits until the process's main thread sleeps in poll() (the event loop's wait) on
    // several checks in a row, at most `seconds`. With `woken_after` (a value of
    // sleeps() taken earlier) it must also have woken since.
    bool wait_idle(double seconds, long woken_after = -1);
    // How often the main thread went to sleep so far (its voluntary context switches).
    long sleeps() const;

  private:
    void reap(int options);
    pid_t pid_ = -1;
    std::string out_path_, err_path_;
    int exit_status_ = -1;
    int term_signal_ = 0;
};

// Result of a short command run to its end.
struct CmdResult {
    int status = -1; // exit status, -1 when it did not end normally or in time
    std::string out;
};
CmdResult run_cmd(const std::vector<std::string>& argv, const Env& env, double seconds = 20);

} // namespace hs_test
