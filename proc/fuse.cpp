#include "proc/fuse.h"

#include <cstring>

#include "proc/procfs.h"

namespace {
constexpr size_t kListSize = 4096;
constexpr long kFuseControlMagic = 0x65735543; // the kernel's, not in its uapi headers
} // namespace

bool is_fuse_control(int fd) {
    return on_file_system(fd, kFuseControlMagic);
}

bool read_fuse_connections(int dir_fd, std::vector<FuseConnection>* out) {
    out->clear();
    if (dir_fd < 0) return false;
    // A descriptor of its own, so that every listing starts at the beginning.
    const int list = open_folder_at(dir_fd, ".");
    if (list < 0) return false;
    alignas(8) char dents[kListSize];
    bool known = true;
    if (!each_entry(list, dents, sizeof dents, [&](const char* name) {
            long long id;
            if (!decimal_integer(name, name + std::strlen(name), &id) || id > 0xffffffffLL) return;
            char path[300], text[32];
            join_path(path, name, "waiting");
            FuseConnection c;
            c.id = static_cast<unsigned>(id);
            const ssize_t len = read_proc_once(dir_fd, path, text, sizeof text);
            const size_t digits = len > 0 ? std::strcspn(text, "\n") : 0;
            if (len <= 0 || !decimal_integer(text, text + digits, &c.waiting)) {
                known = false;
                return;
            }
            out->push_back(c);
        }))
        known = false;
    close_folder(list);
    return known;
}

bool is_fuse_wait(const char* wchan) {
    // A request of its own, the wait for a free request when the server has too many, and the
    // waits behind another task's request: for the directory it looks a name up in, for a page
    // being written.
    if (holds_fuse_request(wchan)) return true;
    for (const char* name : {"fuse_get_req", "fuse_lock_inode", "fuse_wait_on_page_writeback",
                             "fuse_wait_on_folio_writeback"})
        if (std::strcmp(wchan, name) == 0) return true;
    return false;
}

bool holds_fuse_request(const char* wchan) {
    // request_wait_answer and the functions it is inlined into.
    for (const char* name : {"request_wait_answer", "__fuse_request_send", "__fuse_simple_request",
                             "fuse_simple_request"})
        if (std::strcmp(wchan, name) == 0) return true;
    return false;
}

bool fuse_server_can_answer(char state) {
    return state == 'R' || state == 'S' || state == 'D' || state == 'I';
}
