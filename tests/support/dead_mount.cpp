/*
 * Gives the test process a mount namespace of its own and runs a FUSE daemon there whose mount
 * leaves a reader hanging. dead_mount_unavailable() has to succeed before a DeadMount is built,
 * since it sets up that namespace and the fusectl tree. The constructor starts the daemon but does
 * not wait for the mount; mounted() waits for the daemon's report and stores the device minor,
 * which end() needs to abort the connection.
 */
#include "support/dead_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/wait_until.h"

namespace hs_test {

const char* const kSource = "hs-dead:/export";
const char* const kSubtype = "hsdead";

namespace {

bool fusectl_mounted() {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
        if (line.find(" - fusectl ") != std::string::npos) return true;
    return false;
}

} // namespace

std::string deadfs_path() {
    const char* dir = std::getenv("HS_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/hs_why_deadfs";
}

std::string dead_mount_unavailable() {
    if (geteuid() != 0) return "needs root (a FUSE mount in a mount namespace of its own)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "needs /dev/fuse";
    // The lambda runs on the first call alone, and its outcome, failure included, is returned from
    // then on, so the process is not unshared twice.
    static std::string error = [] {
        const std::string no = "no mount namespace of its own: ";
        if (unshare(CLONE_NEWNS) != 0) return no + "unshare: " + std::strerror(errno);
        // The new namespace starts with the old one's propagation settings; without this, mounts
        // made here could spread back to the outer one.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return no + "making / private: " + std::strerror(errno);
        if (!fusectl_mounted() &&
            mount("fusectl", "/sys/fs/fuse/connections", "fusectl", 0, nullptr) != 0)
            return no + "mounting fusectl: " + std::strerror(errno);
        return std::string();
    }();
    return error;
}

int mount_minor(const std::string& point, std::string* fstype) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string id, parent, dev, root, mp;
        f >> id >> parent >> dev >> root >> mp;
        if (mp != point) continue;
        const size_t dash = line.find(" - ");
        if (fstype && dash != std::string::npos) {
            std::istringstream rest(line.substr(dash + 3));
            rest >> *fstype;
        }
        // For a dev field of "0:52" the text after the colon gives 52.
        return std::atoi(dev.c_str() + dev.find(':') + 1);
    }
    return -1;
}

DeadMount::DeadMount(const std::string& dir, const std::string& source, const std::string& subtype,
                     const std::string& option)
    : point_(dir + "/mnt"), dir_(dir) {
    mkdir(point_.c_str(), 0755);
    std::vector<std::string> argv{deadfs_path(), point_, source, subtype};
    if (!option.empty()) argv.push_back(option);
    daemon_ = std::make_unique<Proc>(argv, Env{}, dir_);
}

pid_t DeadMount::holder() {
    if (holder_ < 0 && daemon_->wait_out("holder ", 1, 10)) {
        const std::string out = daemon_->out();
        holder_ = std::atoi(out.c_str() + out.find("holder ") + 7);
    }
    return holder_;
}

bool DeadMount::mounted() {
    if (!daemon_->wait_out("mounted", 1, 10)) return false;
    minor_ = mount_minor(point_, &fstype_);
    return minor_ >= 0;
}

pid_t DeadMount::start_reader(const std::string& name) {
    const std::string file = point_ + "/" + name;
    reader_ = fork();
    if (reader_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "hs-why-reader");
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, kReaderFd) < 0) _exit(3);
        char buf[4096];
        // The read is meant to block; exit code 0 means it failed, as it does once the connection
        // is aborted, and 4 that it returned data or end of file.
        _exit(read(kReaderFd, buf, sizeof buf) < 0 ? 0 : 4);
    }
    return reader_;
}

bool DeadMount::end() {
    bool ok = true;
    if (minor_ >= 0) {
        // The temporary stream closes at the end of the statement, so the abort is written out
        // before the wait for the reader starts.
        std::ofstream("/sys/fs/fuse/connections/" + std::to_string(minor_) + "/abort") << "1";
        minor_ = -1;
    }
    if (reader_ > 0) {
        ok = wait_until([&] { return waitpid(reader_, nullptr, WNOHANG) == reader_; }, 10);
        if (!ok) {
            kill(reader_, SIGKILL);
            waitpid(reader_, nullptr, 0);
        }
        reader_ = -1;
    }
    if (!point_.empty() && mount_minor(point_, nullptr) >= 0) {
        // A plain unmount fails while something still uses the mount; MNT_DETACH then takes it out
        // of the tree regardless.
        if (umount2(point_.c_str(), 0) != 0) umount2(point_.c_str(), MNT_DETACH);
    }
    // holder() may not have been called, so the child's pid is looked up in the output here as
    // well.
    if (holder_ < 0 && daemon_) {
        const std::string out = daemon_->out();
        const size_t at = out.find("holder ");
        if (at != std::string::npos) holder_ = std::atoi(out.c_str() + at + 7);
    }
    if (holder_ > 0) {
        kill(holder_, SIGKILL); // not ours to reap: the daemon's child, or init's once it died
        holder_ = -1;
    }
    if (daemon_) {
        // wait_exit() stands first so that it runs even when the reader has already made ok false.
        ok = daemon_->wait_exit(10) && ok;
        daemon_.reset();
    }
    return ok;
}

} // namespace hs_test
