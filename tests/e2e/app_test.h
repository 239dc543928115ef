#pragma once
// The opener of most tests: a private X server, a folder of the test's own, and hangscope
// started there and settled (its window up, its first report printed, its event loop waiting).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// hangscope started on `x` in `dir` with `args` and `env` (as start_app does) into *app, and
// settled; the failure says why, with what the program wrote on standard error.
inline ::testing::AssertionResult start_settled(const XServer& x,
                                                const std::vector<std::string>& args,
                                                const TempDir& dir, App* app, const Env& env = {}) {
    if (!x.ok()) return ::testing::AssertionFailure() << "no X server";
    *app = start_app(x, args, dir, env);
    if (settled(*app)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "hangscope did not settle: " << app->proc->err();
}

// A test of the running program, with the X server, the folder and the program by the names
// the tests give them.
class AppTest : public ::testing::Test {
  protected:
    explicit AppTest(bool with_wm = false) : x(with_wm) {}
    void SetUp() override { ASSERT_TRUE(x.ok()) << "no X server"; }
    ::testing::AssertionResult start(const std::vector<std::string>& args = {},
                                     const Env& env = {}) {
        return start_settled(x, args, dir, &app, env);
    }

    XServer x;
    TempDir dir;
    App app;
};

} // namespace e2e
