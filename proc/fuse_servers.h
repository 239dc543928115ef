#pragma once
// The servers of FUSE connections: the processes that hold a /dev/fuse descriptor of each,
// from /proc/PID/fd and /proc/PID/fdinfo ("fuse_connection: N", where the kernel writes it).
// Only links and fdinfo are read, never anything of a mount.
#include <vector>

#include "proc/fuse.h"

struct ProcStat;

// The search for the servers of the connections with requests waiting, one process at a time,
// so that a scan that lists the processes anyway looks at each as it comes.
class FuseServerSearch {
  public:
    // Nothing is looked at when no connection has requests waiting.
    FuseServerSearch(int proc_fd, std::vector<FuseConnection>* connections);
    // Process `pid` of the listing, with its stat (null when not read): a kernel thread holds
    // no descriptor, nor this program one of /dev/fuse. True when its descriptors were all
    // listed and none is /dev/fuse.
    bool look_at(int pid, const char* pid_name, const ProcStat* st);
    // Into the connections, once the listing is over; `listed` false when it was cut short.
    void finish(bool listed);
    bool active() const { return active_; }

  private:
    int proc_fd_;
    std::vector<FuseConnection>* connections_;
    bool active_;
    bool kernel_says_ = false;  // an fdinfo of /dev/fuse carried fuse_connection
    bool unsaid_ = false;       // one of /dev/fuse did not: unattached, or an older kernel
    bool every_process_ = true; // every process's descriptors could be listed
    int self_ = 0;              // this program's pid in the tree; 0: not known
};

// For every connection with requests waiting, its servers (and servers_known) from the tree
// open at proc_fd, with a listing of its own. Nothing is read when no connection has requests
// waiting.
void read_fuse_servers(int proc_fd, std::vector<FuseConnection>* connections);
