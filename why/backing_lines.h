#pragma once
// The loop devices' files under the mounts of the table, in words: "MOUNT: /dev/loop0 is a
// file on LOWER, which is hung (FILE)", the lower mount named as the cause when it hangs.
#include <string>
#include <vector>

#include "why/summary.h"

// The index in scan.mounts of a line's mount; -1 for a line of no mount.
int mount_index_of(const TaskScan& scan, const MountLine& line);

// The backing files under the mount at `index`, the hung ones first.
std::vector<const BackingFile*> backing_of(const TaskScan& scan, int index);

// One line per backing file under the mounts of `mounts`, in their order, printable.
std::vector<std::string> backing_lines(const TaskScan& scan, const std::vector<MountLine>& mounts);
