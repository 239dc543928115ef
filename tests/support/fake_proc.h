#pragma once
// Fake trees laid out like /proc, for the scanner and for hangscope run over them: an uptime
// file and process directories holding stat and wchan files (Linux only).
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/text_files.h"

namespace hs_test {

// A stat line as the kernel writes it; `start` (clock ticks) is field 22.
inline std::string stat_line(const std::string& pid, const std::string& comm, char state,
                             unsigned long long start) {
    return pid + " (" + comm + ") " + state + " 1 1 1 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 " +
           std::to_string(start) + " 1000 100 18446744073709551615\n";
}

// A fresh tree under /tmp, removed with everything in it by the destructor.
class FakeProc {
  public:
    FakeProc() {
        char tmpl[] = "/tmp/hs-fakeproc-XXXXXX";
        if (mkdtemp(tmpl)) root_ = tmpl;
    }
    ~FakeProc() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // A process directory `name` with the files given (a missing one is left out).
    void add(const std::string& name, const std::optional<std::string>& stat,
             const std::optional<std::string>& wchan) const {
        std::filesystem::create_directory(root_ / name);
        if (stat) write_file(root_ / name / "stat", *stat);
        if (wchan) write_file(root_ / name / "wchan", *wchan);
    }
    void write(const std::string& relative, const std::string& text) const {
        write_file(root_ / relative, text);
    }

  private:
    static void write_file(const std::filesystem::path& path, const std::string& text) {
        hs_test::write_file(path.string(), text);
    }
    std::filesystem::path root_;
};

// `argv` run in a private mount namespace in which `root` covers /proc (needs root).
inline std::vector<std::string> over_proc(const std::string& root,
                                          const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped = {
        "unshare", "--mount", "--", "sh", "-c", "mount --bind \"$0\" /proc && exec \"$@\"", root};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

} // namespace hs_test
