#pragma once
// The CSV log: opened without ever blocking and only when it is a regular file, and appended
// to a whole row or nothing. (The screenshot is replaced whole: proc/whole_file.h.)
#include <cstddef>
#include <string>

// Opens `path` for reading and appending, creating it. Anything but a regular file is
// refused: a FIFO or a terminal would block the open or the writes, a device or a directory
// keeps nothing, and a symbolic link may be another user's, naming a file of this user's.
// The open itself never blocks. -1 with `why` (the system's text, "not a regular file" or
// "a symbolic link, never followed") on failure.
int qk_open_regular(const std::string& path, std::string& why);

// Appends `size` bytes to `fd` (opened for appending) with one write; when they did not all
// get there the file is cut back to its old end, so no part of them stays. False with `why`.
bool qk_append_whole(int fd, const char* data, size_t size, std::string& why);

// Reads up to `size` bytes of `fd` from `offset` on; the number read (fewer at the end of the
// file), -1 on failure.
long qk_read_at(int fd, long long offset, char* data, size_t size);

// The size of the open file `fd`, -1 on failure.
long long qk_file_size(int fd);

// Closes `fd`; false with `why` when the system reports a failure.
bool qk_close_file(int fd, std::string& why);
