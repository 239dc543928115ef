/*
 * Builds an ext4 file system whose storage can be made to hang, by stacking image file, FUSE
 * server, loop device and mount in the constructor, each layer needing the one below it. A failed
 * step leaves its message in error_ and returns, while connection_, loop_, ext4_mounted_ and
 * server_ record how far the build came. Teardown reads those same members, so a half-built disk
 * is undone just as far as it was built.
 */
#include "failing_disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/dead_mount.h"
#include "support/text_files.h"

namespace why_test {

namespace {

constexpr off_t kImageSize = 32 << 20;

std::string imagefs_path() {
    const char* dir = std::getenv("HS_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/hs_why_imagefs";
}

// Runs `argv` to its end within a minute: empty, or what it said when it failed.
std::string run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    // The output is handed over before the status is looked at, so a caller has it after a failure
    // too.
    const hs_test::CmdResult r = hs_test::run_cmd(argv, {}, 60);
    if (out) *out = r.out;
    if (r.status == 0) return "";
    return argv[0] + " failed (" + std::to_string(r.status) + "): " + r.out;
}

} // namespace

FailingDisk::FailingDisk(const std::string& dir, bool direct_io)
    : dir_(dir), fuse_point_(dir + "/fuse"), ext4_point_(dir + "/ext4") {
    const std::string backing = dir + "/image";
    const int fd = open(backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, kImageSize) != 0) {
        // The message is built before close(), which could overwrite errno.
        error_ = "cannot make the image: " + std::string(std::strerror(errno));
        if (fd >= 0) close(fd);
        return;
    }
    close(fd);
    mkdir(fuse_point_.c_str(), 0755);
    mkdir(ext4_point_.c_str(), 0755);
    server_ = std::make_unique<hs_test::Proc>(
        std::vector<std::string>{imagefs_path(), fuse_point_, backing}, hs_test::Env{}, dir_);
    // Waits for the line serve_fuse() prints after mounting; before it, losetup could find no
    // disk.img under the mount point.
    if (!server_->wait_out("mounted", 1, 10)) {
        error_ = "the image's FUSE server did not mount: " + server_->err();
        return;
    }
    // The mount's minor number names its folder in /sys/fs/fuse/connections, where end() aborts
    // it.
    connection_ = hs_test::mount_minor(fuse_point_, nullptr);
    std::vector<std::string> losetup = {"losetup", "--show", "-f"};
    if (direct_io) losetup.push_back("--direct-io=on");
    losetup.push_back(image());
    std::string out;
    if (!(error_ = run(losetup, &out)).empty()) return;
    loop_ = out.substr(0, out.find('\n'));
    // Cleared on a mismatch so that end() does not pass the text to losetup -d; loop_name() also
    // relies on the five characters of "/dev/".
    if (loop_.rfind("/dev/loop", 0) != 0) {
        error_ = "losetup named no loop device: " + out;
        loop_.clear();
        return;
    }
    const std::string sys = "/sys/block/" + loop_name() + "/";
    const std::string dev = hs_test::read_file(sys + "dev");
    // For "7:3\n" the colon is at 1, so atoi starts at "3" and stops at the newline: minor 3.
    loop_minor_ = std::atoi(dev.c_str() + dev.find(':') + 1);
    if (direct_io && hs_test::read_file(sys + "loop/dio") != "1\n") {
        error_ = "the loop device does not do direct I/O on its file";
        return;
    }
    // The inode tables and the journal written now: no ext4lazyinit thread once it hangs.
    if (!(error_ =
              run({"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", loop_}))
             .empty())
        return;
    if (mount(loop_.c_str(), ext4_point_.c_str(), "ext4", 0, nullptr) != 0) {
        error_ = "cannot mount the ext4: " + std::string(std::strerror(errno));
        return;
    }
    ext4_mounted_ = true;
    // Files whose blocks are on the disk and whose names are known already: once it hangs,
    // a lookup on the disk would wait in a call on a path, which names no mount.
    for (const char* name : {"a", "b"})
        if (!(error_ = run({"dd", "if=/dev/zero", "of=" + ext4_point_ + "/" + name, "bs=4k",
                            "count=16", "conv=fsync", "status=none"}))
                 .empty())
            return;
}

void FailingDisk::stop() {
    if (server_) server_->send_signal(SIGUSR1);
}

// The vector holds pointers, so the returned reference outlives later calls that grow it, up to
// end().
hs_test::Proc& FailingDisk::start(const std::vector<std::string>& argv) {
    procs_.push_back(std::make_unique<hs_test::Proc>(argv, hs_test::Env{}, dir_));
    return *procs_.back();
}

// Each call stands left of "&& ok", so an earlier failure never skips a later step.
bool FailingDisk::end() {
    bool ok = true;
    if (connection_ >= 0) {
        std::ofstream("/sys/fs/fuse/connections/" + std::to_string(connection_) + "/abort") << "1";
        connection_ = -1;
    }
    for (auto& p : procs_) {
        if (!p->wait_exit(0)) p->send_signal(SIGKILL);
        ok = p->wait_exit(20) && ok;
    }
    procs_.clear();
    if (ext4_mounted_) {
        ok = umount2(ext4_point_.c_str(), MNT_DETACH) == 0 && ok;
        ext4_mounted_ = false;
    }
    if (!loop_.empty()) {
        ok = run({"losetup", "-d", loop_}).empty() && ok;
        loop_.clear();
    }
    // Asks the system instead of a flag, since the server unmounts by itself once its loop ends.
    if (hs_test::mount_minor(fuse_point_, nullptr) >= 0 && umount2(fuse_point_.c_str(), 0) != 0)
        umount2(fuse_point_.c_str(), MNT_DETACH);
    if (server_) {
        ok = server_->wait_exit(10) && ok;
        server_.reset();
    }
    return ok;
}

} // namespace why_test
