// Atoms of a fresh program: this executable interns nothing before its first test.
#include <gtest/gtest.h>

#include "x11_win32/x11_win32_internal.h"

#include <cstring>

namespace {

TEST(Atoms, NumberedFromOneHundredInInterningOrder) {
    EXPECT_EQ(XInternAtom(nullptr, "WM_PROTOCOLS", True), 0u);
    EXPECT_EQ(XInternAtom(nullptr, "HS_FIRST", False), 100u);
    EXPECT_EQ(XInternAtom(nullptr, "HS_SECOND", False), 101u);
    EXPECT_EQ(XInternAtom(nullptr, "HS_FIRST", False), 100u);
    EXPECT_EQ(XInternAtom(nullptr, "HS_FIRST", True), 100u);
    EXPECT_EQ(XInternAtom(nullptr, "hs_first", True), 0u); // names are exact
    EXPECT_EQ(XInternAtom(nullptr, "WM_PROTOCOLS", False), 102u);
}

TEST(Atoms, NamesAreFreshCopies) {
    const Atom atom = XInternAtom(nullptr, "HS_FIRST", False);
    char* first = XGetAtomName(nullptr, atom);
    char* second = XGetAtomName(nullptr, atom);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "HS_FIRST");
    first[0] = 'X'; // the copy is the caller's
    XFree(first);
    EXPECT_STREQ(second, "HS_FIRST");
    XFree(second);
    EXPECT_EQ(XGetAtomName(nullptr, 99), nullptr);
    EXPECT_EQ(XGetAtomName(nullptr, 0), nullptr);
}

} // namespace
