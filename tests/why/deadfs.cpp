// hs_why_deadfs MOUNTPOINT FSNAME SUBTYPE: a FUSE file system that holds one file, "data"
// (4096 bytes), and never answers a read of it: its reader waits in the kernel the way it
// would on a dead network mount. Nor does it answer for the attributes of its root (stat,
// ls -l), the list of its root (ls), its statistics (df), or names beginning with "hang" in its
// root: those callers wait for it in state S. Prints "mounted" once the mount is in place and
// serves until the connection is aborted or unmounted. Dies with the process that started it.
#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuse_serve.h"

namespace {

constexpr fuse_ino_t kDataIno = 2;
constexpr off_t kDataSize = 4096;

void fill_attr(fuse_ino_t ino, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_ino = ino;
    if (ino == FUSE_ROOT_ID) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = kDataSize;
    }
}

void do_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (parent == FUSE_ROOT_ID && std::strncmp(name, "hang", 4) == 0) return; // never answered
    if (parent != FUSE_ROOT_ID || std::strcmp(name, "data") != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    reply_entry(req, kDataIno, fill_attr);
}

void do_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (ino == FUSE_ROOT_ID) return; // never answered
    if (ino != kDataIno) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    fill_attr(ino, &st);
    fuse_reply_attr(req, &st, 3600);
}

void do_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (ino != kDataIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    fuse_reply_open(req, fi);
}

// The requests never answered: their callers stay in the kernel until the connection dies.
void do_read(fuse_req_t, fuse_ino_t, size_t, off_t, fuse_file_info*) {}
void do_opendir(fuse_req_t, fuse_ino_t, fuse_file_info*) {}
void do_statfs(fuse_req_t, fuse_ino_t) {}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hs_why_deadfs MOUNTPOINT FSNAME SUBTYPE\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string opts = std::string("-ofsname=") + argv[2] + ",subtype=" + argv[3];
    fuse_lowlevel_ops ops{};
    ops.lookup = do_lookup;
    ops.getattr = do_getattr;
    ops.open = do_open;
    ops.read = do_read;
    ops.opendir = do_opendir;
    ops.statfs = do_statfs;
    return serve_fuse(argv[0], opts, ops, argv[1]);
}
