#pragma once
// FUSE connections, from the FUSE control file system (/sys/fs/fuse/connections): a folder per
// connection, named by the device number of its mount, whose file "waiting" counts the
// requests the server has not answered yet. Nothing in it waits for a server.
#include <vector>

// A process that holds a /dev/fuse descriptor of a connection: the server, or what keeps its
// descriptor after it.
struct FuseServer {
    int pid = 0;
    char name[64] = "";
    char state = 0; // of its stat: R, S, D, T (stopped), t (traced), Z ...
};

struct FuseConnection {
    unsigned id = 0; // the mount's device: major << 20 | minor
    long long waiting = 0;
    // With requests waiting: its mount in this program's mount namespace (an index into the
    // scan's mounts), -1 when it has none here.
    int mount = -1;
    // With requests waiting: the processes holding it, when the kernel says which connection
    // each /dev/fuse descriptor serves and every process could be looked at; known and empty,
    // no process holds it.
    bool servers_known = false;
    std::vector<FuseServer> servers;
};

// Whether the folder open at `fd` is on the FUSE control file system.
bool is_fuse_control(int fd);

// The connections of the folder open at dir_fd into `out`. False when the folder cannot be
// listed or a "waiting" file cannot be read (it is root's alone): then what waits is unknown.
bool read_fuse_connections(int dir_fd, std::vector<FuseConnection>* out);

// Whether the wait channel is one of the kernel's waits for a FUSE server's answer, or for
// another task's (the server's own wait for requests is not).
bool is_fuse_wait(const char* wchan);

// Whether the wait channel is one in which a task waits for an answer to a request of its own:
// each such task is one of the requests its connection counts as waiting.
bool holds_fuse_request(const char* wchan);

// Whether a server in this state can answer: running or asleep, not stopped, traced or dead.
bool fuse_server_can_answer(char state);
