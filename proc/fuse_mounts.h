#pragma once
// The mounts of FUSE connections that have requests waiting: for the tasks whose call names a
// path only (stat, open, statfs, ...), and for each connection in this program's own mount
// namespace. Mounts are found in mountinfo by device; nothing on a mount is touched.
#include <vector>

#include "proc/tasks.h"

// The connections with requests waiting, when the control folder told of every connection;
// none when it did not.
std::vector<const FuseConnection*> connections_waiting(const TaskScan& scan);

// Tasks in a FUSE wait whose call names no descriptor: counted against the mount of the one
// connection with requests waiting; with several, given the mounts of those in their mount
// namespace as candidates, and the one their working folder is on, if any.
void attribute_fuse_waits(int proc_fd, const ScanSettings& settings, TaskScan* scan);

// The mount of each connection with requests waiting in this program's mount namespace, into
// its `mount` (added to scan->mounts), -1 where it has none.
void find_connection_mounts(int proc_fd, const ScanSettings& settings, TaskScan* scan);

// The FUSE connection with requests waiting of the mount at `mount` of scan.mounts; null when
// it has none (or is no FUSE mount).
const FuseConnection* hung_connection(const TaskScan& scan, int mount);
