#pragma once
// Running hangscope-why to its end, with its output and status.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/wait_until.h"
#include "support/fake_proc.h"

namespace why_test {

// $HS_BINARY_DIR/hangscope-why.
inline std::string binary_dir() {
    const char* dir = std::getenv("HS_BINARY_DIR");
    return dir ? dir : ".";
}
inline std::string why_path() {
    return binary_dir() + "/hangscope-why";
}
// The 32-bit program held in state D (x86_64 only).
inline std::string vfork32_path() {
    return binary_dir() + "/hs_why_vfork32";
}

// A copy of hangscope-why that another user (nobody) can run: the build folder may be in a
// home of mode 0700, where a root user's checkout often is.
class WhyCopy {
  public:
    WhyCopy() {
        chmod(dir_.path().c_str(), 0755);
        const hs_test::CmdResult copied = hs_test::run_cmd({"cp", why_path(), path()}, {});
        if (copied.status != 0 || chmod(path().c_str(), 0755) != 0) unlink(path().c_str());
    }
    std::string path() const { return dir_.file("hangscope-why"); }
    bool ok() const { return access(path().c_str(), X_OK) == 0; }

  private:
    hs_test::TempDir dir_;
};

struct WhyRun {
    int status = -1; // -1: it did not end within the time given
    std::string out, err;
};

inline WhyRun run_why(const std::vector<std::string>& args, double seconds = 30) {
    hs_test::TempDir dir;
    std::vector<std::string> argv = {why_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    hs_test::Proc proc(argv, {}, dir.path());
    WhyRun run;
    if (proc.wait_exit(seconds)) run.status = proc.exit_status();
    run.out = proc.out();
    run.err = proc.err();
    return run;
}

// The task with this tid in one scan's JSON object, or null.
inline nlohmann::json task_of(const nlohmann::json& scan, int tid) {
    for (const auto& t : scan["tasks"])
        if (t["tid"] == tid) return t;
    return nullptr;
}

} // namespace why_test
