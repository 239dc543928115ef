#include "proc/kernel_walk.h"

#include <cerrno> // before skel_internal.h, which uses it
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <bpf/skel_internal.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "stuck_tasks.skel.h"

static_assert(sizeof(WalkedTask) == 8, "one record of the iterator: two ints");

namespace {

constexpr size_t kReadSize = 16384;
using Globals = stuck_tasks::stuck_tasks__bss;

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

// The descriptors a loader program leaves in its context, maps first, then programs.
struct LoaderContext {
    std::vector<char> bytes;
    int maps = 0, programs = 0;
    bpf_loader_ctx* header() { return reinterpret_cast<bpf_loader_ctx*>(bytes.data()); }
    int map_fd(int i) {
        return reinterpret_cast<bpf_map_desc*>(bytes.data() + sizeof(bpf_loader_ctx))[i].map_fd;
    }
    int program_fd(int i) {
        return reinterpret_cast<bpf_prog_desc*>(bytes.data() + sizeof(bpf_loader_ctx) +
                                                sizeof(bpf_map_desc) * maps)[i]
            .prog_fd;
    }
    void close_all() {
        for (int i = 0; i < maps; ++i)
            if (map_fd(i) > 0) close(map_fd(i));
        for (int i = 0; i < programs; ++i)
            if (program_fd(i) > 0) close(program_fd(i));
    }
};

// Loads the program through a loader program that libbpf writes and the kernel runs: the
// kernel relocates the program against its own BTF, so that this process never reads the
// kernel's BTF (megabytes) and loading takes a few milliseconds. Its .bss into *globals.
int load_through_loader(Globals** globals, std::string* error) {
    size_t size = 0;
    const void* elf = stuck_tasks__elf_bytes(&size);
    bpf_object_open_opts open_opts{};
    open_opts.sz = sizeof open_opts;
    open_opts.object_name = "stuck_tasks";
    bpf_object* obj = bpf_object__open_mem(elf, size, &open_opts);
    gen_loader_opts gen{};
    gen.sz = sizeof gen;
    if (!obj || bpf_object__gen_loader(obj, &gen) != 0 || bpf_object__load(obj) != 0) {
        *error = g_libbpf_said[0] ? g_libbpf_said : "libbpf did not take the program";
        bpf_object__close(obj);
        return -1;
    }
    LoaderContext context;
    int bss = -1;
    bpf_map* map;
    bpf_object__for_each_map(map, obj) {
        const char* name = bpf_map__name(map);
        const size_t len = std::strlen(name);
        if (len >= 4 && std::strcmp(name + len - 4, ".bss") == 0) bss = context.maps;
        ++context.maps;
    }
    bpf_program* program;
    bpf_object__for_each_program(program, obj)++ context.programs;
    context.bytes.assign(sizeof(bpf_loader_ctx) + sizeof(bpf_map_desc) * context.maps +
                             sizeof(bpf_prog_desc) * context.programs,
                         0);
    context.header()->sz = static_cast<__u32>(context.bytes.size());
    bpf_load_and_run_opts run{};
    run.ctx = context.header();
    run.data = gen.data;
    run.insns = gen.insns;
    run.data_sz = gen.data_sz;
    run.insns_sz = gen.insns_sz;
    const int loaded = bss >= 0 && context.programs == 1 ? bpf_load_and_run(&run) : -EINVAL;
    bpf_object__close(obj); // the loader's code and data with it
    if (loaded != 0) {
        *error = std::string(run.errstr ? run.errstr : "no .bss") + ": " + std::strerror(-loaded);
        context.close_all();
        return -1;
    }
    const int link = bpf_link_create(context.program_fd(0), 0, BPF_TRACE_ITER, nullptr);
    void* mapped =
        mmap(nullptr, sizeof(Globals), PROT_READ | PROT_WRITE, MAP_SHARED, context.map_fd(bss), 0);
    const int saved = errno;
    context.close_all(); // the link holds the program, the mapping its map
    if (link < 0 || mapped == MAP_FAILED) {
        *error = std::string(link < 0 ? "attaching" : "mapping its globals") + ": " +
                 std::strerror(saved);
        if (link >= 0) close(link);
        if (mapped != MAP_FAILED) munmap(mapped, sizeof(Globals));
        return -1;
    }
    *globals = static_cast<Globals*>(mapped);
    return link;
}

} // namespace

struct KernelWalk::Loaded {
    int link = -1;
    Globals* globals = nullptr;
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
    Globals* globals = nullptr;
    std::string why;
    const int link = load_through_loader(&globals, &why);
    if (link < 0) {
        *error = "the kernel did not take the task iterator: " + why;
        return nullptr;
    }
    return std::unique_ptr<KernelWalk>(new KernelWalk(new Loaded{link, globals}));
}

KernelWalk::~KernelWalk() {
    munmap(loaded_->globals, sizeof(Globals));
    close(loaded_->link);
    delete loaded_;
}

const std::vector<WalkedTask>* KernelWalk::walk(bool fuse_waits) {
    loaded_->globals->look_for_fuse_waits = fuse_waits ? 1 : 0;
    loaded_->globals->tasks_seen = 0;
    const int fd = bpf_iter_create(loaded_->link);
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
    seen_ = loaded_->globals->tasks_seen;
    return &walked_;
}
