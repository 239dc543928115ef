#pragma once
// The command line of hangscope-why.
#include <cstdio>
#include <string>

// How the tasks are found: by listing /proc, or by the walk in the kernel (proc/kernel_walk.h);
// auto takes the walk in the kernel where it loads and pays.
enum class WalkMode { automatic, proc, kernel };

struct WhyOptions {
    double watch = 0;       // seconds between scans; 0: scan once
    double min_blocked = 0; // only tasks blocked at least this long count
    bool json = false;
    bool stack = false;
    std::string prometheus; // empty: no metrics file
    std::string proc = "/proc";
    std::string sys = "/sys";
    bool proc_given = false; // --proc: always walked through its listing
    WalkMode walk = WalkMode::automatic;
    bool verbose = false;
};

// 0 run, 1 served (help or version printed on `out`), 2 usage error (message and usage
// already on `err`).
int why_options_parse(int argc, char** argv, WhyOptions* options, FILE* out = stdout,
                      FILE* err = stderr);

extern const char* const kWhyUsage;
