#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "proc/whole_file_system.h"

Target look_at(const std::string& path, unsigned* mode) {
    struct stat st;
    // Any failure: what the creation or the rename meets there reports it.
    if (lstat(path.c_str(), &st) != 0) return Target::absent;
    if (S_ISLNK(st.st_mode)) {
        // What the link names decides whether it may be replaced: /dev/stdout names a pipe or
        // a terminal, and must never become a file.
        if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return Target::link;
        return S_ISDIR(st.st_mode) ? Target::directory : Target::other;
    }
    if (S_ISDIR(st.st_mode)) return Target::directory;
    if (!S_ISREG(st.st_mode)) return Target::other;
    // Another user's file, or bits that would make root's file theirs to run or to change,
    // must not pass to a file this user writes.
    if (st.st_uid != geteuid()) return Target::foreign;
    *mode = st.st_mode & 0775;
    return Target::regular;
}

int create_new(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
}

void give_mode(int fd, unsigned mode) {
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        // vfat and the like keep no modes: the file is written all the same
    }
}

long write_some(int fd, const char* data, size_t size) {
    return static_cast<long>(write(fd, data, size));
}

int close_file(int fd) {
    return close(fd);
}

void remove_old_own_files(const std::string& folder, double seconds,
                          const std::function<bool(const char* name)>& stale) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const double now = static_cast<double>(std::time(nullptr));
    while (const dirent* e = readdir(dir)) {
        if (!stale(e->d_name)) continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid() && now - static_cast<double>(st.st_mtime) > seconds)
            unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

bool rename_over(const char* from, const std::string& to, std::string& why) {
    if (std::rename(from, to.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
}
