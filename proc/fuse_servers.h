#pragma once
// The servers of FUSE connections: the processes that hold a /dev/fuse descriptor of each,
// from /proc/PID/fd and /proc/PID/fdinfo ("fuse_connection: N", where the kernel writes it).
// Only links and fdinfo are read, never anything of a mount.
#include <vector>

#include "proc/fuse.h"

// For every connection with requests waiting, its servers (and servers_known) from the tree
// open at proc_fd. Nothing is read when no connection has requests waiting.
void read_fuse_servers(int proc_fd, std::vector<FuseConnection>* connections);
