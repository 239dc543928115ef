#pragma once
// Files written whole, by both programs: the screenshot of the window and hangscope-why's
// metrics file. A reader of the file sees the old one or the new one, never a part of one.
#include <cstddef>
#include <string>

// Writes all of `data` to `fd`; false with errno set when a write fails (ENOSPC when one
// writes nothing).
bool write_all(int fd, const char* data, size_t size);

// Replaces `path` by a file holding `data`: the bytes go to a new hidden file in the same
// folder (".NAME.XXXXXX", created exclusively, so no planted name is ever followed), which is
// renamed over `path` once every write and the close succeeded. What stands at `path`:
//   nothing: the new file gets the mode that open(O_CREAT, 0666) gives under the umask;
//   a regular file of this user's: the new file keeps its mode, less set-id, sticky and
//     writable-by-all bits; another user's: the mode of a new file, as for nothing;
//   a symbolic link that names a regular file or nothing: the link itself is replaced, as
//     nothing would be, never written through; what it names is left alone;
//   a directory, or a link to one: refused, "Is a directory";
//   anything else (FIFO, terminal, device, socket, or a link to one, such as /dev/stdout):
//     refused, "not a regular file".
// On failure what stood at `path` stays as it was and no temporary file is left; false with
// `why` (the system's text). A write that succeeds removes this user's temporaries of `path`
// older than a quarter of an hour: a writer killed between its write and its rename left them.
bool replace_whole_file(const std::string& path, const char* data, size_t size, std::string& why);
