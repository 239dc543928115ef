#pragma once
// Prometheus's own lint of a metrics text: `promtool check metrics`.
#include <string>

#include "support/process.h"
#include "support/text_files.h"

namespace hs_test {

// Why a program of the tests' Prometheus chain is missing ("" when it is there): a server
// without those packages skips the tests that need them, with the reason.
inline std::string program_lack(const char* program, const char* package) {
    const CmdResult r = run_cmd({"sh", "-c", "command -v \"$0\"", program}, {});
    return r.status == 0 ? ""
                         : std::string(program) + " is not installed (Debian's " + package + ")";
}
inline std::string promtool_lack() {
    static const std::string lack = program_lack("promtool", "prometheus");
    return lack;
}
inline std::string node_exporter_lack() {
    static const std::string lack =
        program_lack("prometheus-node-exporter", "prometheus-node-exporter");
    return lack;
}

// What promtool says of `text` (empty when it has nothing to say), and whether it passed.
struct PromtoolCheck {
    bool passed = false;
    std::string said;
};

inline PromtoolCheck promtool_check(const std::string& text) {
    hs_test::TempDir dir;
    const std::string file = dir.file("metrics.prom");
    hs_test::write_file(file, text);
    const hs_test::CmdResult r =
        hs_test::run_cmd({"sh", "-c", "promtool check metrics < \"$0\" 2>&1", file}, {}, 30);
    return PromtoolCheck{r.status == 0, r.out};
}

} // namespace hs_test
