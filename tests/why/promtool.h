#pragma once
// Prometheus's own lint of a metrics text: `promtool check metrics`.
#include <string>

#include "support/process.h"
#include "support/text_files.h"

namespace hs_test {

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
