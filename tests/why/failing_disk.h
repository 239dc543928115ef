#pragma once
// A failing disk: ext4 on a loop device whose image is a file on a FUSE mount of the test's
// own (hs_why_imagefs), which stops answering when told. Its writers, sync and the kernel's
// threads for the device then hang as on a disk that stopped answering. Mounted in the test's
// own mount namespace (dead_mount_unavailable() puts the test there); the loop device is the
// machine's, taken free and given back.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace why_test {

class FailingDisk {
  public:
    // In `dir`: the image, the FUSE mount at DIR/fuse, the ext4 mount at DIR/ext4 with two
    // files of 64 KiB, "a" and "b". With `direct_io` the loop device reads and writes its file
    // with O_DIRECT.
    FailingDisk(const std::string& dir, bool direct_io);
    ~FailingDisk() { end(); }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // Empty when the disk is in place; otherwise what failed.
    const std::string& error() const { return error_; }
    const std::string& fuse_point() const { return fuse_point_; }
    const std::string& ext4_point() const { return ext4_point_; }
    std::string image() const { return fuse_point_ + "/disk.img"; }
    const std::string& loop() const { return loop_; } // /dev/loopN
    std::string loop_name() const { return loop_.substr(5); }
    int loop_minor() const { return loop_minor_; }

    // From now on the FUSE server answers nothing.
    void stop();
    // A process of the test's on the disk, ended by end() in the safe order.
    hs_test::Proc& start(const std::vector<std::string>& argv);

    // Ends everything in the one safe order: abort the FUSE connection (the loop device's I/O
    // then fails), end the processes, detach the ext4 mount, free the loop device, unmount the
    // FUSE mount, reap its server. True when each part ended within its bound.
    bool end();

  private:
    std::string dir_, fuse_point_, ext4_point_, loop_, error_;
    std::unique_ptr<hs_test::Proc> server_;
    std::vector<std::unique_ptr<hs_test::Proc>> procs_;
    int connection_ = -1;
    int loop_minor_ = -1;
    bool ext4_mounted_ = false;
};

} // namespace why_test
