#pragma once
// What writing a file whole does differently per system, one file each: whole_file_posix.cpp
// and whole_file_win32.cpp.
#include <cstddef>
#include <functional>
#include <string>

// `foreign`: a regular file of another owner, replaced as if nothing stood there.
enum class Target { absent, regular, foreign, link, directory, other };

// What stands at `path`: a link that names a regular file or nothing is a link, one that names
// anything else counts as what it names; for a regular file of this user's the mode worth
// keeping in `mode` (never set-id, sticky or writable by all).
Target look_at(const std::string& path, unsigned* mode);

// Creates the file `path`, which must not exist (nor a link by its name), for writing bytes
// as they are, with the mode of a new file: its descriptor, or -1 with errno.
int create_new(const char* path);

// Gives the open file `mode`; a file system that keeps no modes (vfat) is no failure.
void give_mode(int fd, unsigned mode);

// One write: the bytes written, or -1 with errno.
long write_some(int fd, const char* data, size_t size);

// Closes `fd`: 0, or -1 with errno.
int close_file(int fd);

// Removes the regular files of this user's in `folder` ("" for the current one) whose names
// `stale(name)` takes and that were last written more than `seconds` ago; failures are
// passed over.
void remove_old_own_files(const std::string& folder, double seconds,
                          const std::function<bool(const char* name)>& stale);

// Renames `from` over `to` in one step; false with `why`.
bool rename_over(const char* from, const std::string& to, std::string& why);
