#pragma once
// The kernel stack of a task, from /proc/PID/task/TID/stack (readable by root only).
#include <string>

// The frames of the task in `task_dir` ("PID/task/TID"), innermost first, one per line
// ("folio_wait_bit_common+0x15d/0x360"). False with errno set when the file cannot be read.
bool read_stack(int proc_fd, const char* task_dir, std::string* frames);
