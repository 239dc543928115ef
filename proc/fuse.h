#pragma once
// FUSE connections, from the FUSE control file system (/sys/fs/fuse/connections): a folder per
// connection, named by the device number of its mount, whose file "waiting" counts the
// requests the server has not answered yet. Nothing in it waits for a server.
#include <vector>

struct FuseConnection {
    unsigned id = 0; // the mount's device: major << 20 | minor
    long long waiting = 0;
};

// Whether the folder open at `fd` is on the FUSE control file system.
bool is_fuse_control(int fd);

// The connections of the folder open at dir_fd into `out`. False when the folder cannot be
// listed or a "waiting" file cannot be read (it is root's alone): then what waits is unknown.
bool read_fuse_connections(int dir_fd, std::vector<FuseConnection>* out);

// Whether the wait channel is one of the kernel's waits for a FUSE server's answer, or for
// another task's (the server's own wait for requests is not).
bool is_fuse_wait(const char* wchan);
