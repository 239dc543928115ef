// hs_why_imagefs MOUNTPOINT IMAGE: a FUSE file system that holds one file, "disk.img", whose
// bytes are those of the regular file IMAGE, read and written through. After SIGUSR1 it
// answers nothing more: a loop device on disk.img then hangs as a disk that stopped answering
// does. Prints "mounted" once the mount is in place and serves until the connection is
// aborted or unmounted. Dies with the process that started it.
#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuse_serve.h"
#include <vector>

namespace {

// 1 is FUSE_ROOT_ID, the mount's root folder.
constexpr fuse_ino_t kImageIno = 2;
constexpr const char* kImageName = "disk.img";

// Set in a signal handler and read by the request handlers, hence this type.
volatile sig_atomic_t g_stopped = 0;
int g_image = -1;

void stop_answering(int) {
    g_stopped = 1;
}

void fill_attr(fuse_ino_t ino, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_ino = ino;
    if (ino == FUSE_ROOT_ID) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return;
    }
    // Asked of IMAGE anew each time; a loop device on disk.img takes its capacity from this size.
    struct stat image;
    fstat(g_image, &image);
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = image.st_size;
    st->st_blocks = image.st_blocks;
}

void do_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    // Returning without a reply leaves the request pending, so its caller in the kernel waits
    // until the connection is aborted. The other handlers stop the same way.
    if (g_stopped) return;
    if (parent != FUSE_ROOT_ID || std::strcmp(name, kImageName) != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    reply_entry(req, kImageIno, fill_attr);
}

void do_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (g_stopped) return;
    if (ino != FUSE_ROOT_ID && ino != kImageIno) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    fill_attr(ino, &st);
    // The kernel may reuse these attributes for an hour, so a stat can still succeed after the
    // stop without reaching this handler.
    fuse_reply_attr(req, &st, 3600);
}

void do_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (g_stopped) return;
    if (ino != kImageIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    // Without this the kernel drops the file's cached pages at each open.
    fi->keep_cache = 1;
    fuse_reply_open(req, fi);
}

void do_read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info*) {
    if (g_stopped) return;
    std::vector<char> buf(size);
    // A read past the end comes back short: with an image of 33554432 bytes, 8192 bytes asked at
    // 33550336 give 4096, and at the end itself 0, an empty reply.
    const ssize_t n = pread(g_image, buf.data(), size, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_buf(req, buf.data(), static_cast<size_t>(n));
}

void do_write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t off,
              fuse_file_info*) {
    if (g_stopped) return;
    // The count really written goes back to the kernel, so a short write is reported as short.
    const ssize_t n = pwrite(g_image, data, size, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_write(req, static_cast<size_t>(n));
}

void do_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) {
    if (g_stopped) return;
    // An error reply of 0 is how FUSE reports success. The data goes to IMAGE's own storage before
    // the answer.
    fuse_reply_err(req, fdatasync(g_image) == 0 ? 0 : errno);
}

// Sent when a descriptor is closed; do_write() holds nothing back, so there is nothing to write
// out here.
void do_flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    if (g_stopped) return;
    fuse_reply_err(req, 0);
}

void do_release(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    if (g_stopped) return;
    fuse_reply_err(req, 0);
}

void do_statfs(fuse_req_t req, fuse_ino_t) {
    if (g_stopped) return;
    struct statvfs st {};
    st.f_bsize = st.f_frsize = 4096;
    fuse_reply_statfs(req, &st);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hs_why_imagefs MOUNTPOINT IMAGE\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Opened before serving, as the handlers use g_image from the first request on.
    g_image = open(argv[2], O_RDWR | O_CLOEXEC);
    if (g_image < 0) {
        std::perror(argv[2]);
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = stop_answering;
    // Must come before serve_fuse() prints "mounted": the starter may send SIGUSR1 from then on,
    // and its default action would kill the server instead of silencing it.
    sigaction(SIGUSR1, &sa, nullptr);
    std::string opts = "-ofsname=hs-image,subtype=hsimage";
    // Operations left null here are answered by libfuse itself, which knows nothing of g_stopped.
    fuse_lowlevel_ops ops{};
    ops.lookup = do_lookup;
    ops.getattr = do_getattr;
    ops.open = do_open;
    ops.read = do_read;
    ops.write = do_write;
    ops.fsync = do_fsync;
    ops.flush = do_flush;
    ops.release = do_release;
    ops.statfs = do_statfs;
    return serve_fuse(argv[0], opts, ops, argv[1]);
}
