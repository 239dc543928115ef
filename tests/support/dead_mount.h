#pragma once
// A real hung mount: a FUSE file system (hs_why_deadfs) whose reads are never answered holds
// its reader in the kernel on a real file, as a dead network mount does. Mounted in a mount
// namespace of the test's own, so nothing it mounts is seen outside it.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/process.h"

namespace hs_test {

// The descriptor through which the dead mount's reader reads.
constexpr int kReaderFd = 7;

// The source and subtype the dead mount shows in mountinfo unless a test names others.
extern const char* const kSource;
extern const char* const kSubtype;

// $HS_BINARY_DIR/hs_why_deadfs: the dead file system (tests/why builds it).
std::string deadfs_path();

// Puts this process into a mount namespace of its own, with the FUSE control file system in
// it (once). Empty, or why this machine cannot hold a dead mount.
std::string dead_mount_unavailable();

// The device minor of the mount at `point`, from /proc/self/mountinfo (never from stat: a
// stat on the dead mount would not return); -1 when it is not mounted.
int mount_minor(const std::string& point, std::string* fstype);

// The dead mount at DIR/mnt, its daemon and its reader; the destructor ends them in the one
// safe order: abort the connection (the reader's read then fails), reap the reader, unmount,
// reap the daemon.
class DeadMount {
  public:
    // `option`: one of hs_why_deadfs's (--answer-until-signal, --child-holds, --hand-off).
    explicit DeadMount(const std::string& dir, const std::string& source = kSource,
                       const std::string& subtype = kSubtype, const std::string& option = "");
    ~DeadMount() { end(); }
    DeadMount(const DeadMount&) = delete;
    DeadMount& operator=(const DeadMount&) = delete;

    bool mounted();
    const std::string& point() const { return point_; }
    const std::string& fstype() const { return fstype_; }
    // The FUSE connection's number: the mount's device (major 0).
    int connection() const { return minor_; }

    // A process named hs-why-reader that reads the mount's file (`name`) through kReaderFd.
    pid_t start_reader(const std::string& name = "data");

    // The daemon, and with --child-holds or --hand-off the child it started (-1 when none
    // said so within 10 s); the child is ended by end().
    Proc& daemon() { return *daemon_; }
    pid_t holder();

    // Ends everything; true when each part ended within its bound.
    bool end();

  private:
    std::string point_, dir_, fstype_;
    std::unique_ptr<Proc> daemon_;
    pid_t reader_ = -1, holder_ = -1;
    int minor_ = -1;
};

} // namespace hs_test
