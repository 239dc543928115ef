#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/text_files.h"
#include "support/wait_until.h"

namespace hs_test {

const char* const kUnset = "\x01unset";

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_in(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

void nap_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void remove_tree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Child side of a start: own process group (so the whole tree can be killed), the
// environment changes applied, then exec. Never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const Env& env, int out_fd,
                             int err_fd) {
    setpgid(0, 0);
    // The stop signals as a user's shell leaves them, whatever the test runner ignores.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        signal(sig, SIG_DFL);
    // Under AddressSanitizer: the fonts the toolkit keeps for the process's lifetime.
    if (const char* source = std::getenv("HS_SOURCE_DIR"))
        setenv("LSAN_OPTIONS",
               (std::string("print_suppressions=0:suppressions=") + source + "/tests/e2e/lsan.supp")
                   .c_str(),
               0);
    for (const auto& [name, value] : env) {
        if (value == kUnset)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

} // namespace

pid_t start_process(const std::vector<std::string>& argv, const Env& env, int out_fd, int err_fd) {
    const pid_t pid = fork();
    if (pid == 0) exec_child(argv, env, out_fd, err_fd);
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

void kill_and_reap(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/hs-test.XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
    if (!path_.empty()) remove_tree(path_);
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

Proc::Proc(const std::vector<std::string>& argv, const Env& env, const std::string& out_dir,
           int stdout_fd) {
    static int serial = 0;
    const std::string stem = out_dir + "/proc" + std::to_string(++serial);
    out_path_ = stem + ".out";
    err_path_ = stem + ".err";
    const int out_fd =
        stdout_fd >= 0 ? stdout_fd
                       : open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = start_process(argv, env, out_fd, err_fd);
    if (stdout_fd < 0 && out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
}

Proc::~Proc() {
    if (pid_ > 0) kill_and_reap(pid_);
}

void Proc::reap(int options) {
    if (pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, options) != pid_) return;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    term_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    kill(-pid_, SIGKILL); // anything the process left behind in its group
    pid_ = -1;
}

bool Proc::running() {
    reap(WNOHANG);
    return pid_ > 0;
}

bool Proc::wait_exit(double seconds) {
    return wait_until([this] { return !running(); }, seconds, 5);
}

void Proc::send_signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

namespace {

// Once the process has ended its file holds all it will: the wait ends then too.
bool wait_count(Proc& p, const std::string& path, const std::string& needle, int times,
                double seconds) {
    const auto enough = [&] { return count_of(read_file(path), needle) >= times; };
    wait_until([&] { return enough() || !p.running(); }, seconds);
    return enough();
}

} // namespace

bool Proc::wait_out(const std::string& needle, int times, double seconds) {
    return wait_count(*this, out_path_, needle, times, seconds);
}

bool Proc::wait_err(const std::string& needle, int times, double seconds) {
    return wait_count(*this, err_path_, needle, times, seconds);
}

namespace {

// Whether a /proc/PID/syscall line shows the wait of XNextEvent (poll or ppoll).
bool in_poll(const std::string& call) {
#if defined(__aarch64__)
    return call.rfind("73 ", 0) == 0;
#else
    return call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0; // x86-64
#endif
}

} // namespace

long Proc::sleeps() const {
    const std::string status =
        read_file("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/status");
    const char* key = "\nvoluntary_ctxt_switches:";
    const size_t at = status.find(key);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(key));
}

bool Proc::wait_idle(double seconds, long woken_after) {
    const std::string path =
        "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/syscall";
    const auto end = deadline_in(seconds);
    int in_a_row = 0;
    while (Clock::now() < end && running()) {
        const std::string call = read_file(path);
        const bool idle = in_poll(call) && (woken_after < 0 || sleeps() > woken_after);
        in_a_row = idle ? in_a_row + 1 : 0;
        if (in_a_row >= 5) return true;
        nap_ms(20);
    }
    return false;
}

CmdResult run_cmd(const std::vector<std::string>& argv, const Env& env, double seconds) {
    CmdResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        exec_child(argv, env, fds[1], -1);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
    const auto end = deadline_in(seconds);
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        result.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    const double left = std::chrono::duration<double>(end - Clock::now()).count();
    if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, left, 5)) {
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        return result;
    }
    kill_and_reap(pid);
    return result;
}

} // namespace hs_test
