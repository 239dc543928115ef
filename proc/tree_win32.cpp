/*
 * Stands in for directory descriptors with a table of paths: a folder number is kFirstFolder plus
 * an index into g_folders. Opening a folder checks that it exists and stores its path; each later
 * call turns the number back into that path and works on the full name. The table is shared by all
 * threads under g_folders_mu, and closing a folder empties its slot for the next one opened.
 */
#include "proc/tree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Folder numbers start far above any descriptor of the runtime, so that one is never taken
// for the other.
constexpr int kFirstFolder = 1 << 24;

std::mutex g_folders_mu;
std::vector<std::string> g_folders; // by number; empty: free

// Returns a copy, so the path stays usable after the lock is released, even if another thread
// closes the folder or makes the table grow. A number outside the table or of a closed folder
// gives an empty string, which callers treat as not open.
std::string folder_path(int fd) {
    std::lock_guard<std::mutex> lock(g_folders_mu);
    const long i = static_cast<long>(fd) - kFirstFolder;
    return i >= 0 && i < static_cast<long>(g_folders.size()) ? g_folders[i] : std::string();
}

std::string path_under(int dir_fd, const char* path) {
    const std::string folder = folder_path(dir_fd);
    if (folder.empty()) return folder;
    return std::string(path) == "." ? folder : folder + "/" + path;
}

} // namespace

int open_folder(const char* path) {
    struct _stat64 st;
    // An empty path is refused because an empty slot means free.
    if (!*path || _stat64(path, &st) != 0) return -1;
    if ((st.st_mode & _S_IFMT) != _S_IFDIR) {
        errno = ENOTDIR;
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_folders_mu);
    size_t i = 0;
    // Takes the lowest free slot, so a closed folder's number is given out again: with slots 0 and
    // 2 in use, the next folder is 16777216 + 1.
    while (i < g_folders.size() && !g_folders[i].empty())
        ++i;
    if (i == g_folders.size()) g_folders.emplace_back();
    g_folders[i] = path;
    return kFirstFolder + static_cast<int>(i);
}

int open_folder_at(int dir_fd, const char* path) {
    const std::string full = path_under(dir_fd, path);
    if (full.empty()) {
        errno = EBADF;
        return -1;
    }
    // The lock is no longer held here; open_folder takes it itself, and the mutex is not
    // recursive.
    return open_folder(full.c_str());
}

void close_folder(int fd) {
    std::lock_guard<std::mutex> lock(g_folders_mu);
    const long i = static_cast<long>(fd) - kFirstFolder;
    // The range check lets -1 from a failed open pass through without effect.
    if (i >= 0 && i < static_cast<long>(g_folders.size())) g_folders[i].clear();
}

int open_file_at(int dir_fd, const char* path) {
    const std::string full = path_under(dir_fd, path);
    if (full.empty()) {
        errno = EBADF;
        return -1;
    }
    // Binary mode keeps the runtime from translating line ends or taking a Ctrl-Z byte for the end
    // of the file.
    return _open(full.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool list_folder(int dir_fd, char*, size_t, void (*each)(const char* name, void* context),
                 void* context) {
    const std::string folder = folder_path(dir_fd);
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir))
        each(e->d_name, context);
    closedir(dir);
    return true;
}

// A tree written on Windows has no links to read.
ssize_t read_link_at(int, const char*, char*, size_t) {
    errno = ENOSYS;
    return -1;
}

ssize_t read_from_start(int fd, char* buf, size_t size) {
    // Unlike pread, this moves the file position.
    if (_lseeki64(fd, 0, SEEK_SET) != 0) return -1;
    return _read(fd, buf, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}

bool on_file_system(int, long) {
    return false;
}

double stat_ticks_per_second() {
    return 100.0;
}

bool reader_is_root() {
    return false;
}

bool reader_in_group(long long) {
    return false;
}
