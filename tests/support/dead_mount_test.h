#pragma once
// A test that holds a dead mount (dead_mount.h), skipped where this machine cannot, and the
// stat callers that wait on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/dead_mount.h"
#include "support/ps.h"
#include "support/wait_until.h"

namespace hs_test {

class DeadMountTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = dead_mount_unavailable();
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

// `stat PATH` as a command: it waits for the server in state S.
inline std::unique_ptr<Proc> stat_waiter(const std::string& path, const std::string& dir) {
    auto proc = std::make_unique<Proc>(std::vector<std::string>{"stat", path}, Env{}, dir);
    EXPECT_TRUE(wait_until(
        [&] {
            return ps_field(proc->pid(), "stat").rfind('S', 0) == 0 &&
                   ps_field(proc->pid(), "wchan:64") == "request_wait_answer";
        },
        10))
        << "stat did not wait for the server";
    return proc;
}

} // namespace hs_test
