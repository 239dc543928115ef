#include "proc/kernel_walk.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "stuck_tasks.skel.h"

static_assert(sizeof(WalkedTask) == 8, "one record of the iterator: two ints");

namespace {

constexpr size_t kReadSize = 16384;

// libbpf's last warning, kept for the error of a failed load instead of printed.
char g_libbpf_said[256];

int keep_last_message(libbpf_print_level level, const char* format, va_list args) {
    if (level == LIBBPF_DEBUG) return 0;
    std::vsnprintf(g_libbpf_said, sizeof g_libbpf_said, format, args);
    g_libbpf_said[std::strcspn(g_libbpf_said, "\n")] = '\0';
    return 0;
}

// Whether the effective capabilities allow loading: CAP_BPF with CAP_PERFMON (the stack and
// the pointers it reads), or CAP_SYS_ADMIN, which held both before 5.8.
bool may_load() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    auto has = [&](int cap) { return (data[cap / 32].effective >> (cap % 32)) & 1u; };
    return has(CAP_SYS_ADMIN) || (has(CAP_BPF) && has(CAP_PERFMON));
}

} // namespace

struct KernelWalk::Loaded {
    stuck_tasks* skel = nullptr;
    bpf_link* link = nullptr;
};

bool kernel_walk_built() {
    return true;
}

std::unique_ptr<KernelWalk> KernelWalk::load(std::string* error) {
    if (access("/sys/kernel/btf/vmlinux", R_OK) != 0) {
        *error = "the kernel has no BTF (/sys/kernel/btf/vmlinux)";
        return nullptr;
    }
    if (!may_load()) {
        *error = "loading it needs root, or CAP_BPF with CAP_PERFMON";
        return nullptr;
    }
    libbpf_set_print(keep_last_message);
    g_libbpf_said[0] = '\0';
    auto* loaded = new Loaded;
    loaded->skel = stuck_tasks__open_and_load();
    if (loaded->skel)
        loaded->link = bpf_program__attach_iter(loaded->skel->progs.stuck_tasks, nullptr);
    if (!loaded->link) {
        const int saved = errno;
        *error = std::string("the kernel did not take the task iterator: ") +
                 (g_libbpf_said[0] ? g_libbpf_said : std::strerror(saved));
        stuck_tasks__destroy(loaded->skel);
        delete loaded;
        return nullptr;
    }
    return std::unique_ptr<KernelWalk>(new KernelWalk(loaded));
}

KernelWalk::~KernelWalk() {
    bpf_link__destroy(loaded_->link);
    stuck_tasks__destroy(loaded_->skel);
    delete loaded_;
}

const std::vector<WalkedTask>* KernelWalk::walk(bool fuse_waits) {
    loaded_->skel->bss->look_for_fuse_waits = fuse_waits ? 1 : 0;
    loaded_->skel->bss->tasks_seen = 0;
    const int fd = bpf_iter_create(bpf_link__fd(loaded_->link));
    if (fd < 0) return nullptr;
    walked_.clear();
    // Records are never split across reads: each read ends on one's end.
    char buf[kReadSize];
    size_t at = 0;
    for (;;) {
        const ssize_t n = read(fd, buf + at, sizeof buf - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return nullptr;
        }
        if (n == 0) break;
        at += static_cast<size_t>(n);
        const size_t whole = at / sizeof(WalkedTask);
        const size_t first = walked_.size();
        walked_.resize(first + whole);
        std::memcpy(walked_.data() + first, buf, whole * sizeof(WalkedTask));
        at -= whole * sizeof(WalkedTask);
        std::memmove(buf, buf + whole * sizeof(WalkedTask), at);
    }
    close(fd);
    seen_ = loaded_->skel->bss->tasks_seen;
    return &walked_;
}
