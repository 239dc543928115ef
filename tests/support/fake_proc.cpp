/*
 * Writes a temporary tree that looks like /proc, so a scanner can be run over processes that do
 * not exist. The free functions build the text of single files; FakeProc::task() puts them
 * together for one thread and passes them to file() and link(), which create the missing parent
 * folders. over_proc() wraps a command so that it finds such a tree at /proc itself.
 */
#include "support/fake_proc.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "support/text_files.h"

namespace hs_test {

namespace fs = std::filesystem;

std::string stat_line(const std::string& pid, const std::string& comm, char state,
                      unsigned long long start, unsigned long flags, int threads) {
    // The number of values before start fixes its place as field 22, so a value added or removed
    // here moves the fields that readers count to.
    return pid + " (" + comm + ") " + state + " 1 " + pid + " " + pid + " 0 -1 " +
           std::to_string(flags) + " 120 0 0 0 3 1 0 0 20 0 " + std::to_string(threads) + " 0 " +
           std::to_string(start) +
           " 1000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

std::string sched_text(const std::string& comm, int pid, double exec_start) {
    char value[64];
    // The value is padded to 18 columns: 5000.25 prints as "5000.250000", 11 characters, and gets
    // 7 blanks. It must not exceed 18 characters, or the unsigned subtraction below would wrap.
    std::snprintf(value, sizeof value, "%.6f", exec_start);
    return comm + " (" + std::to_string(pid) +
           ", #threads: 1)\n-------------------------------------------------------------------\n"
           "se.exec_start                                :" +
           std::string(18 - std::string(value).size(), ' ') + value +
           "\nse.vruntime                                  :          100.412314\n"
           "nr_switches                                  :                   42\n";
}

std::string mountinfo_line(int id, const std::string& point, const std::string& fstype,
                           const std::string& source) {
    // The id doubles as the device minor, so id 52 gives device 0:52 and mounts with different ids
    // have different devices.
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + point +
           " rw,relatime shared:1 - " + fstype + " " + source + " rw\n";
}

void FakeProc::file(const std::string& rel, const std::string& content) const {
    const fs::path path = root_ / rel;
    fs::create_directories(path.parent_path());
    write_file(path.string(), content);
}

void FakeProc::link(const std::string& rel, const std::string& target) const {
    const fs::path path = root_ / rel;
    fs::create_directories(path.parent_path());
    // symlink() refuses an existing name, so an earlier link is removed first; the target need not
    // exist.
    unlink(path.c_str());
    if (symlink(target.c_str(), path.c_str()) != 0) std::abort();
}

void FakeProc::add(const std::string& name, const std::optional<std::string>& stat,
                   const std::optional<std::string>& wchan) const {
    fs::create_directory(root_ / name);
    if (stat) file(name + "/stat", *stat);
    if (wchan) file(name + "/wchan", *wchan);
}

void FakeProc::task(const FakeTask& t) const {
    const std::string pid = std::to_string(t.pid);
    const std::string dir = pid + "/task/" + std::to_string(t.tid);
    const std::string stat = stat_line(pid, t.comm, t.state, 5000, t.flags, t.threads);
    // Task 101 of process 100 goes to 100/task/101/stat alone; task 100 also fills 100/stat.
    if (t.pid == t.tid) file(pid + "/stat", stat);
    file(dir + "/stat", stat);
    if (t.exec_start) file(dir + "/sched", sched_text(t.comm, t.tid, *t.exec_start));
    if (t.syscall) file(dir + "/syscall", *t.syscall);
    if (t.wchan) file(dir + "/wchan", *t.wchan);
    if (t.stack) file(dir + "/stack", *t.stack);
    if (t.mountinfo) file(dir + "/mountinfo", *t.mountinfo);
    if (t.switches)
        file(dir + "/status", "Name:\t" + t.comm + "\nState:\tD (disk sleep)\n" +
                                  "voluntary_ctxt_switches:\t" + std::to_string(t.switches->first) +
                                  "\nnonvoluntary_ctxt_switches:\t" +
                                  std::to_string(t.switches->second) + "\n");
    for (const auto& [fd, f] : t.fds) {
        link(dir + "/fd/" + std::to_string(fd), f.target);
        if (!f.fdinfo.empty()) file(dir + "/fdinfo/" + std::to_string(fd), f.fdinfo);
    }
}

void FakeProc::self_exec_start(double ms) const {
    file("thread-self/sched", sched_text("hangscope-why", 1, ms));
}

std::vector<std::string> over_proc(const std::string& root, const std::vector<std::string>& argv) {
    // sh takes root as $0 and argv as "$@", so arguments with blanks stay whole; && keeps the
    // command from running on the real /proc when the bind fails, and exec lets it take the
    // shell's place.
    std::vector<std::string> wrapped = {
        "unshare", "--mount", "--", "sh", "-c", "mount --bind \"$0\" /proc && exec \"$@\"", root};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

} // namespace hs_test
