// The names of /proc entries that are tasks, one table row per name: the rule both programs
// list /proc by; and the CPU of a task from its stat line.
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

// The CPU a task last ran on (field 39): its blocked time is read on that CPU's clock.
struct CpuCase {
    const char* label;
    const char* tail; // the fields after start_ticks (22)
    int cpu;
};

class StatCpu : public testing::TestWithParam<CpuCase> {};

TEST_P(StatCpu, IsField39WhereTheTextHasIt) {
    const CpuCase& c = GetParam();
    const std::string text = std::string("42 (a) b) D 1 42 42 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 "
                                         "1 0 5000") +
                             c.tail + "\n";
    ProcStat st;
    ASSERT_TRUE(parse_proc_stat(text.data(), text.size(), true, &st)) << text;
    EXPECT_EQ(st.start_ticks, 5000u);
    EXPECT_EQ(st.cpu, c.cpu) << text;
}

// Fields 23 to 38 as the kernel writes them for a sleeping process, then the CPU.
#define HS_FIELDS_23_TO_38 " 1000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17"

const CpuCase kCpuCases[] = {
    {"a_kernel_line", HS_FIELDS_23_TO_38 " 5 0 0 0 0 0 0 0 0 0 0 0 0", 5},
    {"the_last_field", HS_FIELDS_23_TO_38 " 13", 13},
    {"cut_after_start_ticks", "", -1},
    {"cut_before_the_cpu", HS_FIELDS_23_TO_38, -1},
    {"not_a_number", HS_FIELDS_23_TO_38 " x", -1},
    {"an_earlier_field_not_a_number", " 1000 x 1 1 1 0 0 0 0 0 0 0 0 0 0 17 5", -1},
    {"negative", HS_FIELDS_23_TO_38 " -1", -1},
    {"past_int_max", HS_FIELDS_23_TO_38 " 2147483648", -1},
};

INSTANTIATE_TEST_SUITE_P(Tails, StatCpu, testing::ValuesIn(kCpuCases),
                         [](const testing::TestParamInfo<CpuCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
