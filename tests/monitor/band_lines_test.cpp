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

namespace {

struct ContextRow {
    const char* name;
    int count;    // of the two records below
    int selected; // -1: none
    int first, last;
    bool example;
    BandContext context;
    std::vector<std::string> lines; // the non-empty ones; "scanned " stands for any time
};

std::vector<std::string> said(const std::vector<BandLine>& lines) {
    std::vector<std::string> out;
    for (const BandLine& line : lines) {
        std::string text = band_text(line);
        const size_t at = text.find("scanned ");
        if (at != std::string::npos) text = text.substr(0, at + 8);
        if (!text.empty()) out.push_back(text);
    }
    return out;
}

TEST(DetailsBand, TellsWhatTheRowsDoNot) {
    dst_t records[2] = {{4321, "dd", "wait_on_page", 183.4}, {9876, "rsync", "do_sys_poll", 42.0}};
    records[0].blocked = 183.4;
    BandContext over;
    over.total = 146;
    BandContext rescanning;
    rescanning.keep_time = true;
    BandContext gone;
    gone.gone = "pid 17 (cat)";
    BandContext paused;
    paused.paused = true;
    const ContextRow rows[] = {
        {"nothing stuck, no rescans", 0, -1, 1, 0, false, {}, {}},
        {"nothing stuck, rescans go on", 0, -1, 1, 0, false, rescanning, {"scanned "}},
        {"more found than listed",
         2,
         -1,
         1,
         2,
         false,
         over,
         {"rows 1-2 of 146, 144 not listed (hangscope-why lists them all), scanned "}},
        {"the selected process went",
         1,
         -1,
         1,
         1,
         false,
         gone,
         {"pid 17 (cat) is no longer listed: it ended or is no longer stuck", "scanned "}},
        {"the one that went, and nothing else stuck",
         0,
         -1,
         1,
         0,
         false,
         gone,
         {"pid 17 (cat) is no longer listed: it ended or is no longer stuck", "scanned "}},
        {"a row selected says more than the one that went",
         2,
         0,
         1,
         2,
         false,
         gone,
         {"pid 4321 (dd): 1 of 1 thread stuck, blocked 183.4s, system call unknown",
          "no file or mount known", "scanned "}},
        {"example data while rescans wait",
         2,
         -1,
         1,
         2,
         true,
         paused,
         {"example data, not a scan; rescans wait for Refresh"}},
    };
    for (const ContextRow& r : rows) {
        SCOPED_TRACE(r.name);
        DstDetails details;
        details.example = r.example;
        details.waits.resize(static_cast<size_t>(r.count));
        const std::vector<BandLine> lines =
            details_band(records, r.count, r.selected, details, r.first, r.last, r.context);
        EXPECT_EQ(lines.size(), static_cast<size_t>(kDetailLines));
        EXPECT_EQ(said(lines), r.lines);
    }
}

} // namespace
