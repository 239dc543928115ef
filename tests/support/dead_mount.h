#pragma once
// A real hung file system for tests: a FUSE mount whose reads are never answered holds its
// reader in state D on a real file, as a dead network mount does. The test process enters a
// mount namespace of its own first, so nothing it mounts is seen outside it.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/process.h"

namespace hs_test {

constexpr int kReaderFd = 7;
extern const char* const kSource;
extern const char* const kSubtype;

// $HS_BINARY_DIR/hs_why_deadfs: the dead file system (tests/why builds it).
std::string deadfs_path();

// Enters this process's own mount namespace (once), with the FUSE control file system in it.
// Empty, or why this machine cannot run a test on a dead mount.
std::string dead_mount_unavailable();

// The device minor of the mount at `point`, from /proc/self/mountinfo (never from stat: a
// stat on the dead mount would not return); -1 when it is not mounted.
int mount_minor(const std::string& point, std::string* fstype);

// The dead mount, its daemon and its reader; the destructor ends them in the one safe order:
// abort the connection (the reader's read then fails), reap the reader, unmount, reap.
class DeadMount {
  public:
    explicit DeadMount(const std::string& dir);
    ~DeadMount() { end(); }

    bool mounted();
    const std::string& point() const { return point_; }
    const std::string& fstype() const { return fstype_; }

    // A process named hs-why-reader that reads the mount's file through descriptor 7.
    pid_t start_reader();

    // Ends everything; true when each part ended within its bound.
    bool end();

  private:
    std::string point_, dir_, fstype_;
    std::unique_ptr<Proc> daemon_;
    pid_t reader_ = -1;
    int minor_ = -1;
};

} // namespace hs_test
