// The CSV log's header check on a file holding any bytes: open accepts the file only when it
// is empty or its whole first line is the header, appends to an accepted file and leaves a
// refused one untouched.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/csv_log.h"
#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "support/text_files.h"

namespace {

const std::vector<std::string> kColumns = {"process_count", "procs_running"};
const std::string kHeader = "timestamp,app,event,process_count,procs_running";

// The rule, written apart from the logger: the first line without its line feed and
// trailing carriage returns.
bool header_accepted(const std::string& content) {
    if (content.empty()) return true;
    std::string line = content.substr(0, content.find('\n'));
    // The logger reads at most 4095 bytes: a first line that long is refused unread.
    if (line.size() >= 4095) return false;
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line == kHeader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    static const std::string path = fuzz_scratch_path(".csv");
    hs_test::write_file(path, content);

    QkCsvLogger logger;
    std::string err;
    const bool opened = logger.open(path, "hangscope", kColumns, err);
    const bool expected = header_accepted(content);
    fuzz_check(!opened || expected, "a file whose first line is not the header was accepted");
    fuzz_check(opened || !expected, "a file that starts with the header was refused");
    logger.close();

    const std::string after = hs_test::read_file(path);
    if (opened)
        fuzz_check(after.compare(0, content.size(), content) == 0, "an accepted file was changed");
    else
        fuzz_check(after == content, "a refused file was changed");
    unlink(path.c_str());
    return 0;
}
