// The details band's lines fitted to a width: paths lose their middle first, the rest of the
// line stays whole. Without a font every byte is 8 pixels wide.
#include <gtest/gtest.h>

#include <string>

#include "monitor/band.h"
#include "toolkit/polished.h"

namespace {

struct MiddleRow {
    const char* name;
    std::string text;
    int max;
    std::string fitted;
};

TEST(FitMiddle, KeepsBeginningAndEnd) {
    const MiddleRow rows[] = {
        {"fits", "/srv/data", 72, "/srv/data"},
        {"one byte too wide", "/srv/data", 64, "/s...ata"},
        {"end gets the odd byte", "/abcdefgh/xyz", 80, "/ab.../xyz"},
        {"only the ellipsis", "/abcdefgh", 24, "..."},
        {"not even the ellipsis", "/abcdefgh", 16, "/a"},
        {"nothing", "/abcdefgh", 0, ""},
    };
    const SStyle s;
    for (const MiddleRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string got = xf::fit_middle(s, r.text, r.max);
        EXPECT_EQ(got, r.fitted);
        EXPECT_LE(8 * static_cast<int>(got.size()), std::max(r.max, 0));
    }
}

struct LineRow {
    const char* name;
    BandLine line;
    int room;
    std::string fitted;
};

TEST(FitBandLine, PathsGiveWayFirst) {
    const LineRow rows[] = {
        {"fits whole", {{"file ", false}, {"/a/b", true}}, 72, "file /a/b"},
        {"the path loses its middle",
         {{"file ", false}, {"/0123456789/x", true}, {" on x", false}},
         8 * 15,
         "file /...x on x"},
        {"the wider path alone",
         {{"file ", false}, {"/long/long/long/x", true}, {" on ", false}, {"/mnt", true}},
         8 * 20,
         "file /l.../x on /mnt"},
        {"no path: the line is cut", {{"pid 1 (a): blocked 1.0s", false}}, 8 * 10, "pid 1 (..."},
        {"paths too short to help: cut",
         {{"a very long fixed text ", false}, {"/ab", true}},
         8 * 12,
         "a very lo..."},
    };
    const SStyle s;
    for (const LineRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string got = fit_band_line(s, r.line, r.room);
        EXPECT_EQ(got, r.fitted);
        EXPECT_LE(8 * static_cast<int>(got.size()), r.room);
    }
}

} // namespace
