#pragma once
// A test that holds a dead mount (dead_mount.h); skipped where this machine cannot.
#include <gtest/gtest.h>

#include "support/dead_mount.h"

namespace hs_test {

class DeadMountTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = dead_mount_unavailable();
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

} // namespace hs_test
