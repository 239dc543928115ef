// hs_why_deadfs MOUNTPOINT FSNAME SUBTYPE [OPTION]: a FUSE file system that holds two files,
// "data" and "direct" (4096 bytes each; "direct" is read past the page cache, one request per
// read), and never answers a read of them: its reader waits in the kernel the way it would on
// a dead network mount. Nor does it answer for the attributes of its root (stat, ls -l), the
// list of its root (ls), its statistics (df), or names beginning with "hang" in its root:
// those callers wait for it in state S. Prints "mounted" once the mount is in place and
// serves until the connection is aborted or unmounted. Dies with the process that started it.
// OPTION:
//   --answer-until-signal  reads are answered (zeros) until SIGUSR1 comes
//   --child-holds          a forked child keeps the /dev/fuse descriptor too ("holder PID")
//   --hand-off             a child keeps only a socket holding the descriptor in flight, in
//                          no process's table ("holder PID")
// A child ends when the process that started the server has gone.
#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fuse_serve.h"

namespace {

constexpr fuse_ino_t kDataIno = 2;
constexpr fuse_ino_t kDirectIno = 3;
constexpr off_t kDataSize = 4096;

bool g_answer_reads = false;
std::atomic<bool> g_stopped{false};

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
    const fuse_ino_t ino = parent != FUSE_ROOT_ID             ? 0
                           : std::strcmp(name, "data") == 0   ? kDataIno
                           : std::strcmp(name, "direct") == 0 ? kDirectIno
                                                              : 0;
    if (ino == 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    reply_entry(req, ino, fill_attr);
}

void do_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (ino == FUSE_ROOT_ID) return; // never answered
    if (ino != kDataIno && ino != kDirectIno) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st;
    fill_attr(ino, &st);
    fuse_reply_attr(req, &st, 3600);
}

void do_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (ino != kDataIno && ino != kDirectIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    fi->direct_io = ino == kDirectIno;
    fuse_reply_open(req, fi);
}

void do_read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info*) {
    if (!g_answer_reads || g_stopped) return; // never answered
    static char zeros[kDataSize];
    const size_t n = off >= kDataSize ? 0 : std::min(size, static_cast<size_t>(kDataSize - off));
    fuse_reply_buf(req, zeros, n);
}

void do_opendir(fuse_req_t, fuse_ino_t, fuse_file_info*) {}
void do_statfs(fuse_req_t, fuse_ino_t) {}

// A child that keeps what it inherited (less `close_fd`) until `starter` is gone: it waits on
// a pidfd of that process, which turns readable when it ends. -1 where `starter` is gone already.
pid_t start_holder(pid_t starter, int close_fd = -1) {
    const int gone = static_cast<int>(syscall(SYS_pidfd_open, starter, 0));
    if (gone < 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        close(gone);
        return pid;
    }
    if (close_fd >= 0) close(close_fd);
    pollfd ended{gone, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

// A copy of `fd` sent into a socket that a child keeps, and closed in the child: only the
// message in flight holds it there.
pid_t hand_off(int fd, pid_t starter) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    if (sendmsg(sv[0], &msg, 0) != 1) return -1;
    const pid_t pid = start_holder(starter, fd);
    close(sv[0]);
    close(sv[1]);
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    const std::string option = argc == 5 ? argv[4] : "";
    if ((argc != 4 && argc != 5) || (argc == 5 && option != "--answer-until-signal" &&
                                     option != "--child-holds" && option != "--hand-off")) {
        std::fprintf(stderr, "usage: hs_why_deadfs MOUNTPOINT FSNAME SUBTYPE [--answer-until-signal"
                             " | --child-holds | --hand-off]\n");
        return 2;
    }
    const pid_t starter = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    g_answer_reads = option == "--answer-until-signal";
    struct sigaction stop {};
    stop.sa_handler = [](int) { g_stopped = true; };
    sigaction(SIGUSR1, &stop, nullptr);
    std::string opts = std::string("-ofsname=") + argv[2] + ",subtype=" + argv[3];
    fuse_lowlevel_ops ops{};
    ops.lookup = do_lookup;
    ops.getattr = do_getattr;
    ops.open = do_open;
    ops.read = do_read;
    ops.opendir = do_opendir;
    ops.statfs = do_statfs;
    return serve_fuse(argv[0], opts, ops, argv[1], [&](fuse_session* se) {
        if (option != "--child-holds" && option != "--hand-off") return;
        const pid_t holder = option == "--child-holds" ? start_holder(starter)
                                                       : hand_off(fuse_session_fd(se), starter);
        std::printf("holder %d\n", static_cast<int>(holder));
        std::fflush(stdout);
    });
}
