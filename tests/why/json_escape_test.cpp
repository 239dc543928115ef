// The JSON of hangscope-why as it reaches a terminal: names come from other users, so nothing
// in a string may act on the terminal (C0 and C1 controls, DEL, bidirectional controls), and
// invalid UTF-8 becomes U+FFFD; a JSON parser reads back the same characters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>
#include <string>

#include "why/output_json.h"
#include "why/summary.h"

namespace {

struct Row {
    const char* name;
    std::string comm;    // the task's name as /proc gives it
    std::string written; // how the JSON writes it, between the quotes
    std::string parsed;  // what a JSON parser reads back
};

class JsonName : public testing::TestWithParam<Row> {};

TEST_P(JsonName, ReachesTheTerminalEscaped) {
    const Row& r = GetParam();
    TaskScan scan;
    StuckTask t;
    t.pid = t.tid = 10;
    std::strncpy(t.comm, r.comm.c_str(), sizeof t.comm - 1);
    std::strncpy(t.process, r.comm.c_str(), sizeof t.process - 1);
    scan.tasks.push_back(t);
    const std::string out = scan_json(scan, mount_lines(scan), false);
    EXPECT_NE(out.find("\"comm\":\"" + r.written + "\""), std::string::npos) << out;
    for (unsigned char c : out)
        EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "raw byte " << int(c) << " in " << out;
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["tasks"][0]["comm"], r.parsed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, JsonName,
    testing::Values(Row{"plain", "kworker/0:1", "kworker/0:1", "kworker/0:1"},
                    Row{"letters_beyond_ascii", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
                    Row{"escape_and_bell", "\x1b]0;x\x07", "\\u001b]0;x\\u0007", "\x1b]0;x\x07"},
                    Row{"del", "a\x7f", "a\\u007f", "a\x7f"},
                    Row{"c1_csi",
                        "\xc2\x9b"
                        "31m",
                        "\\u009b31m",
                        "\xc2\x9b"
                        "31m"},
                    Row{"c1_first_and_last", "\xc2\x80\xc2\x9f", "\\u0080\\u009f",
                        "\xc2\x80\xc2\x9f"},
                    Row{"right_to_left_override",
                        "a\xe2\x80\xae"
                        "b",
                        "a\\u202eb",
                        "a\xe2\x80\xae"
                        "b"},
                    Row{"isolate", "\xe2\x81\xa6", "\\u2066", "\xe2\x81\xa6"},
                    Row{"invalid_utf8", "caf\xe9", "caf\xef\xbf\xbd", "caf\xef\xbf\xbd"}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
