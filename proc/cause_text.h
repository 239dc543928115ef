#pragma once
// The causes of a hang in words, as both programs give them: the servers of a hung FUSE
// connection and their states, a connection no process holds, and the file behind a loop
// device. Names and paths stand as the kernel gave them: each program makes them printable
// (and marks the paths) its own way.
#include <string>
#include <vector>

#include "proc/tasks.h"

// A stretch of a sentence, with what it names.
struct CausePiece {
    enum Kind { words, mount, device, file };
    std::string text;
    Kind kind = words;
};

// A process state of stat(5) in words: "running", "sleeping", "stopped", ...; "gone" for 0.
std::string state_words(char state);

// The processes holding a FUSE connection: "PID NAME STATE", comma-separated; "none" when
// no process holds it, "server not known" when that could not be told.
std::string fuse_servers_text(const FuseConnection& c);

// What a connection that no process holds comes to.
extern const char* const kNoFuseServer;

// The command that aborts connection `id`.
std::string fuse_abort_command(unsigned id);

// The loop device's file of `b` in words: "/dev/loop0 is a file on LOWER, which is hung
// (FILE)", with the devices between the mount's and the loop device first ("/dev/dm-0 is on
// /dev/loop0; "), or "/dev/loop0 is the file FILE, on a mount not known".
std::vector<CausePiece> backing_sentence(const TaskScan& scan, const BackingFile& b);
