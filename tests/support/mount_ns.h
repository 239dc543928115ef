#pragma once
// Whether the private mount namespaces of the tests can be made here: not in a chroot whose /
// is not a mount point, nor without root (scripts/mount_ns.sh decides, for the scripts too).
#include <cstdlib>
#include <string>

#include "support/process.h"

namespace hs_test {

// One line that says what is lacking and how to fix it, or "" when nothing is.
inline std::string mount_namespace_lack() {
    static const std::string lack = [] {
        const char* src = std::getenv("HS_SOURCE_DIR");
        const CmdResult r = run_cmd({std::string(src ? src : ".") + "/scripts/mount_ns.sh"}, {});
        if (r.status == 0) return std::string();
        std::string line = r.out.substr(0, r.out.find('\n'));
        return line.empty() ? std::string("no private mount namespace can be made") : line;
    }();
    return lack;
}

} // namespace hs_test
