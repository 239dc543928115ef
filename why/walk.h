#pragma once
// Which walk finds the tasks: the walk in the kernel where it is asked for, or where auto finds
// that it loads and pays; the listing of /proc otherwise.
#include <memory>
#include <string>

#include "proc/kernel_walk.h"
#include "why/options.h"

// Exit status of --walk kernel where the walk in the kernel cannot be loaded.
constexpr int kNoKernelWalk = 4;

// Below this many tasks on the machine, one scan of /proc costs less than loading the walk in
// the kernel and walking (bench/why_walk measures both).
constexpr long kKernelWalkFrom = 400;

// The walk in the kernel, loaded, for a scan of the tree open at proc_fd; null for the /proc
// walk, with `error` set when --walk kernel was asked for and cannot be had.
std::unique_ptr<KernelWalk> choose_walk(const WhyOptions& options, int proc_fd, std::string* error);
