// The names of /proc entries that are tasks, one table row per name: the rule both programs
// list /proc by.
#include <gtest/gtest.h>

#include <string>

#include "proc/stat.h"

namespace {

struct PidCase {
    const char* label;
    const char* name;
    bool is_pid;
    int pid;
};

class EntryPid : public testing::TestWithParam<PidCase> {};

TEST_P(EntryPid, FollowsTheKernelsSpelling) {
    const PidCase& c = GetParam();
    int pid = -7;
    ASSERT_EQ(proc_entry_pid(c.name, &pid), c.is_pid) << "name \"" << c.name << "\"";
    EXPECT_EQ(pid, c.is_pid ? c.pid : -7) << "name \"" << c.name << "\"";
}

const PidCase kPidCases[] = {
    {"one_digit", "1", true, 1},
    {"plain", "4321", true, 4321},
    {"the_largest_pid_limit", "4194304", true, 4194304},
    {"int_max", "2147483647", true, 2147483647},
    {"past_int_max", "2147483648", false, 0},
    {"eleven_digits", "99999999999", false, 0},
    {"twenty_five_digits", "1234567890123456789012345", false, 0},
    {"zero", "0", false, 0},
    {"leading_zero", "012", false, 0},
    {"zeros_only", "000", false, 0},
    {"digits_then_letters", "12abc", false, 0},
    {"digit_then_space", "12 ", false, 0},
    {"sign", "+12", false, 0},
    {"minus", "-12", false, 0},
    {"letters_then_digits", "x12", false, 0},
    {"self", "self", false, 0},
    {"thread_self", "thread-self", false, 0},
    {"dot", ".", false, 0},
    {"dot_dot", "..", false, 0},
    {"empty", "", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Names, EntryPid, testing::ValuesIn(kPidCases),
                         [](const testing::TestParamInfo<PidCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
