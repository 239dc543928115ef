// The scanner on the live kernel, with real processes in state D and ps as the oracle; names
// and wait channels are compared as the report shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "monitor/report.h"
#include "monitor/scanner.h"
#include "support/dstate.h"

namespace {

using Entry = std::tuple<int, std::string, std::string>; // pid, comm, wchan

std::vector<Entry> scan_entries() {
    dst_t records[kDstMax];
    char status[128], summary[256];
    int count = scan_dstate(records, status, summary);
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(records[i].pid, qk_printable(records[i].comm),
                         qk_printable(records[i].wchan));
    std::sort(out.begin(), out.end());
    return out;
}

// The processes ps reports in state D.
std::vector<Entry> ps_entries() {
    std::vector<Entry> out;
    FILE* ps = popen("ps -eo pid=,stat=,wchan:64=,comm=", "r");
    if (!ps) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, ps)) {
        std::istringstream in(buf);
        int pid;
        std::string stat, wchan, comm;
        if (!(in >> pid >> stat >> wchan) || stat[0] != 'D') continue;
        std::getline(in >> std::ws, comm);
        // ps shows "-" where the kernel's wchan file says "0" (not waiting).
        if (wchan == "-") wchan = "0";
        out.emplace_back(pid, comm, wchan);
    }
    pclose(ps);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ScanDstateLive, MatchesPsForRealDstateProcesses) {
    // A line feed in a name must not hide a process, nor an escape sequence reach anyone.
    const std::vector<std::string> names = {"hs-d-alpha", "hs-d-beta", "hs-d\nline",
                                            "\x1b[2J\x1b[31mred"};
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start(names, &error)) << error;

    // Other processes may enter or leave state D meanwhile: compare only when two scans
    // taken around the ps run agree.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::vector<Entry> before = scan_entries();
        std::vector<Entry> ps = ps_entries();
        std::vector<Entry> after = scan_entries();
        if (before != after || before != ps) {
            timespec ts{0, 20 * 1000000L};
            nanosleep(&ts, nullptr);
            continue;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            auto it = std::find_if(before.begin(), before.end(), [&](const Entry& e) {
                return std::get<0>(e) == group.pids()[i];
            });
            ASSERT_NE(it, before.end());
            EXPECT_EQ(std::get<1>(*it), qk_printable(names[i].c_str()));
            EXPECT_NE(std::get<2>(*it), "?");
        }
        return;
    }
    // Show the last disagreement.
    EXPECT_EQ(scan_entries(), ps_entries());
    FAIL() << "scan and ps never agreed on the processes in state D";
}

// The seconds ps reports since the process started, -1 when it cannot tell.
long ps_etimes(pid_t pid) {
    const std::string command = "ps -o etimes= -p " + std::to_string(pid);
    FILE* ps = popen(command.c_str(), "r");
    if (!ps) return -1;
    long seconds = -1;
    if (std::fscanf(ps, "%ld", &seconds) != 1) seconds = -1;
    pclose(ps);
    return seconds;
}

// The age follows the kernel's clock ticks as ps does: it lies between what ps says just
// before and just after the scan (ps cuts to whole seconds). A wrong tick rate would put it
// off by a share of the whole uptime.
TEST(ScanDstateLive, AgeAgreesWithPsElapsedTime) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start({"hs-d-age"}, &error)) << error;
    const pid_t pid = group.pids()[0];

    const long before = ps_etimes(pid);
    dst_t records[kDstMax];
    char status[128], summary[256];
    const int count = scan_dstate(records, status, summary);
    const long after = ps_etimes(pid);
    ASSERT_GE(before, 0);
    ASSERT_GE(after, before);
    const dst_t* rec = std::find_if(records, records + std::max(count, 0),
                                    [&](const dst_t& r) { return r.pid == pid; });
    ASSERT_NE(rec, records + std::max(count, 0)) << status;
    EXPECT_GT(rec->age, static_cast<double>(before) - 1.02);
    EXPECT_LT(rec->age, static_cast<double>(after) + 1.02);
}

} // namespace
