#include "proc/kernel_walk.h"

// Built without clang, libbpf or bpftool: the /proc walk alone.
struct KernelWalk::Loaded {};

bool kernel_walk_built() {
    return false;
}

std::unique_ptr<KernelWalk> KernelWalk::load(std::string* error, Kind) {
    *error = "this build of hangscope-why has no walk in the kernel (built without libbpf)";
    return nullptr;
}

bool KernelWalk::iterator() const {
    return false;
}

KernelWalk::~KernelWalk() {
    delete loaded_;
}

const std::vector<WalkedTask>* KernelWalk::walk(bool) {
    return nullptr;
}
