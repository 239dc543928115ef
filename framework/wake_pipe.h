#pragma once
// The service thread's wake-up pipe: the platform's pipe, a signal-safe one-byte write and
// a wait for the read end with a timeout. Windows pipes cannot be polled, so it has a form of
// its own there.

// Creates the pipe into fds {read end, write end}; false (both -1) when it cannot be made.
bool qk_wake_pipe_create(int fds[2]);

// Writes one byte of value 1 to `fd`; safe in a signal handler, never blocks.
void qk_wake_pipe_poke(int fd);

// Returns once `fd` is readable or `timeout_ms` milliseconds have passed.
void qk_wait_readable(int fd, int timeout_ms);
