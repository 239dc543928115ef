/*
 * Carries out the steps of replace_whole_file with C runtime descriptors and std::filesystem: the
 * target is classified, a temporary is created, written and closed, then renamed over it, and old
 * temporaries are swept last.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "proc/whole_file_system.h"

Target look_at(const std::string& path, unsigned* mode) {
    struct _stati64 st;
    if (_stati64(path.c_str(), &st) != 0) return Target::absent;
    if ((st.st_mode & _S_IFMT) == _S_IFDIR) return Target::directory;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return Target::other;
    *mode = st.st_mode;
    return Target::regular;
}

int create_new(const char* path) {
    // _O_BINARY keeps line feeds from becoming CR LF; _O_EXCL fails with EEXIST on a taken name,
    // upon which replace_whole_file tries another.
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

// Windows keeps no modes beyond read-only, and a replaced file was writable.
void give_mode(int, unsigned) {}

long write_some(int fd, const char* data, size_t size) {
    // _write takes an unsigned count but returns an int, so one call is capped at 1 GiB; write_all
    // loops over the rest: 2.5 GiB takes at least three calls.
    return _write(fd, data, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}

int close_file(int fd) {
    return _close(fd);
}

// Windows has no owner to compare: the age and the name decide.
void remove_old_own_files(const std::string& folder, double seconds,
                          const std::function<bool(const char* name)>& stale) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The clock of last_write_time, so that the two can be subtracted.
    const auto now = fs::file_time_type::clock::now();
    // With ec, a folder that cannot be opened gives an empty loop instead of an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!stale(name.c_str()) || !e.is_regular_file(ec)) continue;
        const auto written = e.last_write_time(ec);
        if (!ec && std::chrono::duration<double>(now - written).count() > seconds)
            fs::remove(e.path(), ec);
    }
}

bool rename_over(const char* from, const std::string& to, std::string& why) {
    std::error_code ec; // MoveFileEx with MOVEFILE_REPLACE_EXISTING: rename(2) semantics
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    why = ec.message();
    return false;
}
