// The scanner on the live kernel, with real processes in state D and ps as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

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
        out.emplace_back(records[i].pid, records[i].comm, records[i].wchan);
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
    const std::vector<std::string> names = {"hs-d-alpha", "hs-d-beta", "hs-d-gamma"};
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
            EXPECT_EQ(std::get<1>(*it), names[i]);
            EXPECT_NE(std::get<2>(*it), "?");
        }
        return;
    }
    // Show the last disagreement.
    EXPECT_EQ(scan_entries(), ps_entries());
    FAIL() << "scan and ps never agreed on the processes in state D";
}

} // namespace
