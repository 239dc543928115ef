#pragma once
// Prometheus's own lint of a metrics text: `promtool check metrics`.
#include <string>

#include "e2e/harness.h"

namespace why_test {

// What promtool says of `text` (empty when it has nothing to say), and whether it passed.
struct PromtoolCheck {
    bool passed = false;
    std::string said;
};

inline PromtoolCheck promtool_check(const std::string& text) {
    e2e::TempDir dir;
    const std::string file = dir.file("metrics.prom");
    e2e::write_file(file, text);
    const e2e::CmdResult r =
        e2e::run_cmd({"sh", "-c", "promtool check metrics < \"$0\" 2>&1", file}, {}, 30);
    return PromtoolCheck{r.status == 0, r.out};
}

} // namespace why_test
