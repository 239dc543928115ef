#include "proc/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "proc/separator.h"
#include "proc/whole_file_system.h"

namespace {

const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomChars = 6;

// A temporary that a writer killed between its write and its rename left behind: one whose
// write would have ended long ago.
constexpr double kStaleSeconds = 15 * 60;

std::string temporary_prefix(const std::string& base) {
    return "." + base.substr(0, 64) + ".";
}

// The temporary's name: ".NAME.XXXXXX" beside the target, named after it so that a file left
// by a killed process tells where it came from, and hidden (node_exporter's textfile
// collector passes over it). The X part only has to be unlikely to exist.
std::string temporary_name(const std::string& folder, const std::string& base) {
    static thread_local std::minstd_rand g_next(std::random_device{}());
    std::string name = folder + temporary_prefix(base);
    for (size_t i = 0; i < kRandomChars; ++i)
        name += kChars[g_next() % (sizeof kChars - 1)];
    return name;
}

bool is_temporary_of(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    const char* rest = name + prefix.size();
    return std::strlen(rest) == kRandomChars && std::strspn(rest, kChars) == kRandomChars;
}

} // namespace

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const long n = write_some(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool replace_whole_file(const std::string& path, const char* data, size_t size, std::string& why) {
    const size_t slash = last_separator(path);
    const std::string folder = path.substr(0, slash + 1); // npos + 1 is 0: no folder
    const std::string base = path.substr(slash + 1);
    unsigned mode = 0;
    const Target target = look_at(path, &mode);
    if (base.empty() || base == "." || base == ".." || target == Target::directory) {
        why = std::strerror(EISDIR);
        return false;
    }
    if (target == Target::other) {
        why = "not a regular file";
        return false;
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporary_name(folder, base);
        fd = create_new(temp.c_str());
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = write_all(fd, data, size);
    if (!ok) why = std::strerror(errno);
    if (ok && target == Target::regular) give_mode(fd, mode);
    // No fsync: a full disk already shows in the writes or the close, and neither a picture
    // nor metrics rewritten at the next scan are worth a flush of the disk's cache.
    if (close_file(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok && rename_over(temp.c_str(), path, why)) {
        const std::string prefix = temporary_prefix(base);
        remove_old_own_files(folder, kStaleSeconds,
                             [&](const char* name) { return is_temporary_of(name, prefix); });
        return true;
    }
    std::remove(temp.c_str());
    return false;
}
