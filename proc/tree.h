#pragma once
// How the scan opens the files of a tree laid out like /proc, per system, one file each. A
// folder is an int: on Linux its directory descriptor (files opened with openat, folders
// listed with getdents64, so that no path is resolved from "/" and nothing is allocated); on
// Windows, which has no openat, a number that stands for the folder's full path: its files are
// opened by that path and its entries listed with the runtime's opendir and readdir.
#include <cstddef>
#include <sys/types.h>

// The folder at `path`, or at `path` under the folder dir_fd: open, or -1 with errno.
int open_folder(const char* path);
int open_folder_at(int dir_fd, const char* path);
void close_folder(int fd);

// The file at `path` under the folder dir_fd, open read-only (never as a controlling terminal),
// never blocking: on Linux only a regular file or a file of a proc file system, so that a FIFO
// or a device in a tree given with --proc cannot hold up the scan. A descriptor for read and
// close, or -1 with errno (EINVAL for what is refused).
int open_file_at(int dir_fd, const char* path);

// Calls each(name, context) for every entry of the folder dir_fd, with `buf` (aligned to 8) to
// read the listing into where the system lists into the caller's memory. False when a read of
// the listing fails.
bool list_folder(int dir_fd, char* buf, size_t size, void (*each)(const char* name, void* context),
                 void* context);

// The target of the link at `path` under the folder dir_fd, not terminated: its length, or -1
// (always on Windows).
ssize_t read_link_at(int dir_fd, const char* path, char* buf, size_t size);

// One read of the open file from its first byte on: the byte count, or -1 with errno.
ssize_t read_from_start(int fd, char* buf, size_t size);

// Whether what is open at `fd` is on the file system of that statfs magic number (never on
// Windows).
bool on_file_system(int fd, long magic);

// Clock ticks per second of the start times in stat: the system's, or where the tree was
// written elsewhere (Windows), Linux's usual 100.
double stat_ticks_per_second();

// Whether this process reads as root, or as a member of group `gid` (never on Windows).
bool reader_is_root();
bool reader_in_group(long long gid);
