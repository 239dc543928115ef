#pragma once
// The loop devices' files under the mounts of the table, in words: "MOUNT: /dev/loop0 is a
// file on LOWER, which is hung (FILE)", the lower mount named as the cause when it hangs.
#include <string>
#include <vector>

#include "why/summary.h"

// The index in scan.mounts of a line's mount; -1 for a line of no mount.
int mount_index_of(const TaskScan& scan, const MountLine& line);

// One line per backing file under the mounts of `mounts`, in their order, printable.
std::vector<std::string> backing_lines(const TaskScan& scan, const std::vector<MountLine>& mounts);
