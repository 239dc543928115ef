#pragma once
// The file a fuzz target writes: in $TMPDIR (fuzz/run.sh points it into its own work
// folder, so that even a crashed run leaves nothing behind), else /tmp, named after the
// process so that parallel runs never share it.
#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string fuzz_scratch_path(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/hs-fuzz-" + std::to_string(getpid()) +
           suffix;
}
