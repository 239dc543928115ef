#include "proc/kernel_walk.h"

#include <cerrno> // before skel_internal.h, which uses it
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <bpf/skel_internal.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "all_tasks.skel.h"
#include "stuck_tasks.skel.h"

static_assert(sizeof(WalkedTask) == 8, "one record of the iterator: two ints");

namespace {

constexpr size_t kReadSize = 16384;
using IteratorGlobals = stuck_tasks::stuck_tasks__bss;
using RunGlobals = all_tasks::all_tasks__bss;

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

// A program loaded, with its globals (.bss) mapped.
struct Program {
    int fd = -1; // the iterator's link, or the program to run
    void* globals = nullptr;
    size_t globals_size = 0;
};

// Loads the program of `elf` through a loader program that libbpf writes and the kernel runs:
// the kernel relocates the program against its own BTF, so that this process never reads the
// kernel's BTF (megabytes) and loading takes a few milliseconds. `iterator`: attached as a
// task iterator, whose link is kept.
bool load_through_loader(const void* elf, size_t size, const char* name, size_t globals_size,
                         bool iterator, Program* out, std::string* error) {
    bpf_object_open_opts open_opts{};
    open_opts.sz = sizeof open_opts;
    open_opts.object_name = name;
    g_libbpf_said[0] = '\0';
    bpf_object* obj = bpf_object__open_mem(elf, size, &open_opts);
    gen_loader_opts gen{};
    gen.sz = sizeof gen;
    if (!obj || bpf_object__gen_loader(obj, &gen) != 0 || bpf_object__load(obj) != 0) {
        *error = g_libbpf_said[0] ? g_libbpf_said : "libbpf did not take the program";
        bpf_object__close(obj);
        return false;
    }
    LoaderContext context;
    int bss = -1;
    bpf_map* map;
    bpf_object__for_each_map(map, obj) {
        const char* map_name = bpf_map__name(map);
        const size_t len = std::strlen(map_name);
        if (len >= 4 && std::strcmp(map_name + len - 4, ".bss") == 0) bss = context.maps;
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
        return false;
    }
    const int program_fd = context.program_fd(0);
    const int fd = iterator ? bpf_link_create(program_fd, 0, BPF_TRACE_ITER, nullptr)
                            : fcntl(program_fd, F_DUPFD_CLOEXEC, 0);
    void* mapped =
        mmap(nullptr, globals_size, PROT_READ | PROT_WRITE, MAP_SHARED, context.map_fd(bss), 0);
    const int saved = errno;
    context.close_all(); // the link or the copy holds the program, the mapping its map
    if (fd < 0 || mapped == MAP_FAILED) {
        *error =
            std::string(fd < 0 ? "attaching" : "mapping its globals") + ": " + std::strerror(saved);
        if (fd >= 0) close(fd);
        if (mapped != MAP_FAILED) munmap(mapped, globals_size);
        return false;
    }
    *out = Program{fd, mapped, globals_size};
    return true;
}

// What every walk sets first.
template <typename Globals> void begin_walk(void* globals, bool fuse_waits, unsigned long long n) {
    Globals* g = static_cast<Globals*>(globals);
    g->look_for_fuse_waits = fuse_waits ? 1 : 0;
    g->tasks_seen = 0;
    g->walks = n;
}

} // namespace

struct KernelWalk::Loaded {
    Program program;
    bool iterator = false; // the task iterator; otherwise the open-coded walk, run
    unsigned long long walks = 0;
};

bool kernel_walk_built() {
    return true;
}

std::unique_ptr<KernelWalk> KernelWalk::load(std::string* error, Kind kind) {
    if (access("/sys/kernel/btf/vmlinux", R_OK) != 0) {
        *error = "the kernel has no BTF (/sys/kernel/btf/vmlinux)";
        return nullptr;
    }
    if (!may_load()) {
        *error = "loading it needs root, or CAP_BPF with CAP_PERFMON";
        return nullptr;
    }
    libbpf_set_print(keep_last_message);
    // The open-coded walk where the kernel has it, the task iterator otherwise.
    auto* loaded = new Loaded;
    size_t size = 0;
    std::string run_error, iterator_error;
    const void* elf = all_tasks__elf_bytes(&size);
    if (kind == Kind::iterator)
        run_error = "not asked for";
    else if (load_through_loader(elf, size, "all_tasks", sizeof(RunGlobals), false,
                                 &loaded->program, &run_error))
        return std::unique_ptr<KernelWalk>(new KernelWalk(loaded));
    elf = stuck_tasks__elf_bytes(&size);
    loaded->iterator = true;
    if (load_through_loader(elf, size, "stuck_tasks", sizeof(IteratorGlobals), true,
                            &loaded->program, &iterator_error))
        return std::unique_ptr<KernelWalk>(new KernelWalk(loaded));
    delete loaded;
    *error = "the kernel took neither the walk (" + run_error + ") nor the task iterator (" +
             iterator_error + ")";
    return nullptr;
}

bool KernelWalk::iterator() const {
    return loaded_->iterator;
}

KernelWalk::~KernelWalk() {
    munmap(loaded_->program.globals, loaded_->program.globals_size);
    close(loaded_->program.fd);
    delete loaded_;
}

const std::vector<WalkedTask>* KernelWalk::walk(bool fuse_waits) {
    ++loaded_->walks;
    walked_.clear();
    if (!loaded_->iterator) {
        begin_walk<RunGlobals>(loaded_->program.globals, fuse_waits, loaded_->walks);
        bpf_test_run_opts run{};
        run.sz = sizeof run;
        if (bpf_prog_test_run_opts(loaded_->program.fd, &run) != 0) return nullptr;
        const auto* g = static_cast<const RunGlobals*>(loaded_->program.globals);
        seen_ = g->tasks_seen;
        if (!g->found_all) {
            errno = ENOBUFS; // more stuck tasks than it holds: the listing finds them all
            return nullptr;
        }
        const auto* found = reinterpret_cast<const WalkedTask*>(g->found);
        walked_.assign(found, found + g->found_count);
        return &walked_;
    }
    begin_walk<IteratorGlobals>(loaded_->program.globals, fuse_waits, loaded_->walks);
    const int fd = bpf_iter_create(loaded_->program.fd);
    if (fd < 0) return nullptr;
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
    seen_ = static_cast<const IteratorGlobals*>(loaded_->program.globals)->tasks_seen;
    return &walked_;
}
