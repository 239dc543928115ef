#pragma once
// ps, the tests' oracle for what a user sees, run in C.UTF-8 whatever the test's own locale:
// without a UTF-8 locale (no LANG, as on a minimal system or in a container) ps shows a
// control byte of a name as "." instead of the "?" that it, and hangscope, show in one.
// Wait channels are no business of ps here: it cuts their leading underscores off
// ("__fuse_direct_IO" shows as "fuse_direct_IO"); the tests read /proc/PID/wchan instead.
#include <sys/types.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "support/text_files.h"

namespace hs_test {

// What `ps ARGS` writes on standard output (ARGS go through the shell as they stand); ps is
// killed if it has not ended within 20 seconds.
inline std::string ps_output(const std::string& args) {
    std::string out;
    FILE* ps = popen(("LC_ALL=C.UTF-8 timeout -s KILL 20 ps " + args).c_str(), "r");
    if (!ps) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, ps)) > 0)
        out.append(buf, n);
    pclose(ps);
    return out;
}

// The kernel's wait channel of a process, as /proc/PID/wchan has it; empty when unreadable.
inline std::string proc_wchan(pid_t pid) {
    return read_file("/proc/" + std::to_string(pid) + "/wchan");
}

// A field of the process's main thread, by ps (a sanitizer may have started threads of its own).
inline std::string ps_field(pid_t pid, const char* field) {
    const std::string out = ps_output("-L -o tid=," + std::string(field) + " -p " + std::to_string(pid));
    for (const std::string& line : split_lines(out)) {
        std::istringstream f(line);
        int tid = 0;
        std::string value;
        if (f >> tid >> value && tid == pid) return value;
    }
    return "";
}

} // namespace hs_test
