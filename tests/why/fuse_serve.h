#pragma once
// The session of the tests' FUSE servers: mounted, announced, served until the end.
#ifndef FUSE_USE_VERSION
#define FUSE_USE_VERSION 31
#endif
#include <fuse_lowlevel.h>

#include <cstdio>
#include <functional>
#include <string>

// Answers a lookup with the one file `ino` of these file systems, whose attributes
// `fill(ino, &stat)` gives: name and attributes kept for an hour.
template <typename F> void reply_entry(fuse_req_t req, fuse_ino_t ino, F fill) {
    fuse_entry_param e{};
    e.ino = ino;
    e.attr_timeout = 3600;
    e.entry_timeout = 3600;
    fill(ino, &e.attr);
    fuse_reply_entry(req, &e);
}

// Mounts a file system of `ops` at `mountpoint` with the options `opts` ("-ofsname=...")
// and prints "mounted" once it is in place, then calls `mounted` (if any) with the session;
// serves until the connection is aborted or unmounted. The server's exit status.
inline int serve_fuse(const char* argv0, std::string opts, const fuse_lowlevel_ops& ops,
                      const char* mountpoint,
                      const std::function<void(fuse_session*)>& mounted = nullptr) {
    char* fuse_argv[] = {const_cast<char*>(argv0), opts.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(2, fuse_argv);
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    if (!se) return 1;
    if (fuse_session_mount(se, mountpoint) != 0) {
        fuse_session_destroy(se);
        return 1;
    }
    std::printf("mounted\n");
    std::fflush(stdout);
    if (mounted) mounted(se);
    const int rc = fuse_session_loop(se);
    fuse_session_unmount(se);
    fuse_session_destroy(se);
    return rc < 0 ? 1 : 0;
}
