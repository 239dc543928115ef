#pragma once
// What the log's file calls do differently per system, one file each: file_io_posix.cpp and
// file_io_win32.cpp.
#include <string>

// What a path or an open file is, as far as the log cares.
struct FileKind {
    bool regular = false;
    bool directory = false;
    bool link = false; // a symbolic link, told of by kind_of_path only: it never follows one
    long long size = 0;
};

// 0 and `kind` filled, or -1 with errno. kind_of_path looks at a final link itself.
int kind_of_path(const std::string& path, FileKind& kind);
int kind_of_fd(int fd, FileKind& kind);

// Opens `path` for reading and appending, creating it, without ever blocking and without
// following a final link (ELOOP): -1 with errno.
int open_append(const std::string& path);

// Cuts the file back to `size` bytes: 0, or -1 with errno.
int cut_back(int fd, long long size);

// Reads from `offset` on: the bytes read, 0 at the end, -1 with errno.
long read_some_at(int fd, long long offset, char* data, size_t size);

// 0, or -1 with errno.
int close_fd(int fd);
