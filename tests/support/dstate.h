#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace hs_test {

// Real processes held in state D (uninterruptible sleep). Each is the parent of a
// clone(CLONE_VM | CLONE_VFORK) child, and the kernel keeps such a parent in state D until
// the child exits; the children wait on one pipe, so closing it lets them all go.
// Every process is started with PR_SET_PDEATHSIG, so none outlives the process (thread)
// that started it.
class DstateGroup {
  public:
    DstateGroup() = default;
    ~DstateGroup() { stop(); }
    DstateGroup(const DstateGroup&) = delete;
    DstateGroup& operator=(const DstateGroup&) = delete;

    // Starts one process per name (the kernel cuts a command name to 15 characters) and
    // waits, at most a few seconds, until each is in state D under its name. Once per group.
    // With `cpu` given, each runs on that CPU alone, so that it blocks there. On failure
    // everything started is stopped again and `error` says why.
    bool start(const std::vector<std::string>& names, std::string* error, int cpu = -1);

    // The pids of the processes in state D, in the order of the names.
    const std::vector<pid_t>& pids() const { return pids_; }

    // Lets every process go and reaps it (bounded; SIGKILL as the last resort).
    void stop();

  private:
    std::vector<pid_t> pids_;
    int release_fd_ = -1;
};

// The state character of a process from its /proc stat line, or 0 when it cannot be read;
// `comm` (if given) receives its command name.
char process_state(pid_t pid, std::string* comm = nullptr);

} // namespace hs_test
