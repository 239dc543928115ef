#pragma once
// Reading /proc files relative to a directory descriptor: each call opens, reads into the
// caller's buffer and closes, so nothing is allocated and no path is ever resolved from "/".
#include <cstddef>
#include <dirent.h>
#include <sys/types.h>

// "A/B" or "A/B/C" into buf, which must hold them: no formatting on the path every task takes.
void join_path(char* buf, const char* a, const char* b, const char* c = nullptr);

// Opens a file of a /proc tree for reading, never blocking: only a regular file or a file of a
// proc file system, so that a FIFO or a device in a tree given with --proc cannot hold up the
// scan. Its descriptor, or -1 with errno (EINVAL for what is refused).
int open_proc_file(int dir_fd, const char* path);

// One read of the file into buf, NUL-terminated; the byte count, or -1. Enough for the files
// the kernel writes whole on the first read (stat, wchan, syscall, status, sched, stack).
ssize_t read_proc_once(int dir_fd, const char* path, char* buf, size_t size);

// Whether what is open at `fd` is on the file system of that statfs magic number.
bool on_file_system(int fd, long magic);

// Whether the folder open at `fd` is on a proc file system: the kernel's own tree, not one
// written to look like it.
bool is_procfs(int fd);

// The target of a /proc link into buf, NUL-terminated; its length, or -1 (also when cut).
ssize_t read_proc_link(int dir_fd, const char* path, char* buf, size_t size);

// The decimal integer that [p, end) spells: digits only (no sign, blank or "0x"), within a long
// long. False for anything else.
bool decimal_integer(const char* p, const char* end, long long* value);

// The value of the first line "KEY: VALUE" of text (NUL-terminated): the key at the start of a
// line, blanks, ":", blanks, the value and nothing else but blanks. False when no line has
// that form with a value of the kind asked for:
// a decimal integer (mnt_id, context switches),
bool field_integer(const char* text, const char* key, long long* value);
// or the kernel's nanoseconds as milliseconds with six decimals ("368847.772506", maybe with a
// "-"), read exactly into nanoseconds.
bool field_nanoseconds(const char* text, const char* key, long long* ns);

// Calls each(name) for every entry of the folder open at dir_fd, read with getdents64 into
// `buf` (aligned for dirent64): a DIR of its own per folder would cost an allocation. False
// when a read fails.
template <typename F> bool each_entry(int dir_fd, char* buf, size_t size, F each) {
    for (;;) {
        const ssize_t n = getdents64(dir_fd, buf, size);
        if (n <= 0) return n == 0;
        for (ssize_t off = 0; off < n;) {
            const dirent64* e = reinterpret_cast<const dirent64*>(buf + off);
            off += e->d_reclen;
            each(static_cast<const char*>(e->d_name));
        }
    }
}
