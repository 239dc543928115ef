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

// Several names in one call: each as XInternAtom gives it; with only_if_exists a missing
// name is 0 and the call says not all were found.
TEST(Atoms, SeveralAtOnceAsOneByOne) {
    const Atom known = XInternAtom(nullptr, "HS_KNOWN", False);
    char* names[] = {const_cast<char*>("HS_KNOWN"), const_cast<char*>("HS_NEW_ONE")};
    Atom atoms[2] = {1, 1};
    EXPECT_EQ(XInternAtoms(nullptr, names, 2, True, atoms), 0);
    EXPECT_EQ(atoms[0], known);
    EXPECT_EQ(atoms[1], 0u);
    EXPECT_EQ(XInternAtoms(nullptr, names, 2, False, atoms), 1);
    EXPECT_EQ(atoms[0], known);
    EXPECT_EQ(atoms[1], XInternAtom(nullptr, "HS_NEW_ONE", True));
    EXPECT_NE(atoms[1], 0u);
}

} // namespace
