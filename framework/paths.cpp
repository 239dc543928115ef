#include "framework/paths.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#include "proc/separator.h"

namespace {

void make_dir(const std::string& dir) {
#ifdef _WIN32
    _mkdir(dir.c_str());
#else
    mkdir(dir.c_str(), 0777);
#endif
}

} // namespace

void qk_make_parent_dirs(const std::string& path) {
    const std::string::size_type last = last_separator(path);
    if (last == std::string::npos || last == 0) return;
    const std::string parent = path.substr(0, last);
    std::string prefix;
    for (std::string::size_type i = 0; i <= parent.size(); ++i) {
        if (i == parent.size() || is_separator(parent[i])) {
            if (!prefix.empty() && prefix != ".") make_dir(prefix);
            if (i < parent.size()) prefix += parent[i];
        } else {
            prefix += parent[i];
        }
    }
}
