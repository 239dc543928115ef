#include "fake_proc.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace why_test {

namespace {

void make_parents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

std::string binary_dir() {
    const char* dir = std::getenv("HS_BINARY_DIR");
    return dir ? dir : ".";
}

} // namespace

std::string why_path() {
    return binary_dir() + "/hangscope-why";
}

std::string deadfs_path() {
    return binary_dir() + "/hs_why_deadfs";
}

std::string stat_line(int pid, const std::string& comm, char state, unsigned long flags,
                      int threads, unsigned long long start) {
    return std::to_string(pid) + " (" + comm + ") " + state + " 1 " + std::to_string(pid) + " " +
           std::to_string(pid) + " 0 -1 " + std::to_string(flags) + " 120 0 0 0 3 1 0 0 20 0 " +
           std::to_string(threads) + " 0 " + std::to_string(start) +
           " 1000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

std::string sched_text(const std::string& comm, int pid, double exec_start) {
    char value[64];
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
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + point +
           " rw,relatime shared:1 - " + fstype + " " + source + " rw\n";
}

void FakeProc::file(const std::string& rel, const std::string& content) {
    const std::string path = root() + "/" + rel;
    make_parents(path);
    e2e::write_file(path, content);
}

void FakeProc::link(const std::string& rel, const std::string& target) {
    const std::string path = root() + "/" + rel;
    make_parents(path);
    unlink(path.c_str());
    if (symlink(target.c_str(), path.c_str()) != 0) std::abort();
}

void FakeProc::task(const FakeTask& t) {
    const std::string pid = std::to_string(t.pid);
    const std::string dir = pid + "/task/" + std::to_string(t.tid);
    const std::string stat = stat_line(t.pid, t.comm, t.state, t.flags, t.threads);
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

void FakeProc::self_exec_start(double ms) {
    file("thread-self/sched", sched_text("hangscope-why", 1, ms));
}

} // namespace why_test
