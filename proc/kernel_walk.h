#pragma once
// The walk in the kernel: a BPF program that visits every task and hands back only the ones the
// scan would look at (state D; with FUSE requests waiting, state S with a FUSE wait as its wait
// channel), so that /proc is read for those alone. Loading it needs kernel BTF and
// root, or CAP_BPF with CAP_PERFMON; a build without libbpf has none.
#include <memory>
#include <string>
#include <vector>

struct WalkedTask {
    int tgid, tid; // as the /proc of the caller's pid namespace numbers them
};

// What the scan asks of a walk that lists the tasks for it, in place of its /proc listing.
class TaskWalk {
  public:
    virtual ~TaskWalk() = default;
    // The tasks to read; `fuse_waits`: those in state S that wait for a FUSE server as well.
    // Null (errno set) when the walk failed: the scan lists /proc instead.
    virtual const std::vector<WalkedTask>* walk(bool fuse_waits) = 0;
};

// In its own library (kernel_walk), so that only a program that loads it links libbpf.
class KernelWalk : public TaskWalk {
  public:
    // Which program walks: the fastest the kernel takes (an open-coded walk of every thread,
    // 6.7 and later, else the kernel's task iterator, 5.17 and later, where the kernel relocates
    // a program itself), or the task iterator.
    enum class Kind { fastest, iterator };

    // Loads the program; null, with `error` saying why, where it cannot be.
    static std::unique_ptr<KernelWalk> load(std::string* error, Kind kind = Kind::fastest);

    // Whether the program is the task iterator.
    bool iterator() const;
    ~KernelWalk() override;
    KernelWalk(const KernelWalk&) = delete;
    KernelWalk& operator=(const KernelWalk&) = delete;

    // One walk of every task.
    const std::vector<WalkedTask>* walk(bool fuse_waits) override;

    // The tasks the last walk visited.
    unsigned long long tasks_seen() const { return seen_; }

  private:
    struct Loaded;
    explicit KernelWalk(Loaded* loaded) : loaded_(loaded) {}
    Loaded* loaded_;
    std::vector<WalkedTask> walked_;
    unsigned long long seen_ = 0;
};

// Whether this build holds the walk in the kernel at all.
bool kernel_walk_built();
