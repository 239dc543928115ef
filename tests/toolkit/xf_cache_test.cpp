// The font, colour and text-width caches against a real X server. Counters and caches are
// process-wide statics, so each case runs in a fresh child with its own connection.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/in_child.h"
#include "support/keep_server.h"
#include "support/own_xvfb.h"
#include "toolkit/xf_state.h"

namespace {

std::string counters() {
    char buf[128];
    std::snprintf(buf, sizeof buf, "font %d/%d color %d/%d text %d/%d", xf::font_cache_hits(),
                  xf::font_cache_misses(), xf::color_cache_hits(), xf::color_cache_misses(),
                  xf::text_cache_hits(), xf::text_cache_misses());
    return buf;
}

// Opens the test's display; prints a marker the parent will not expect when that fails.
Display* open_display() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) std::printf("cannot open display\n");
    return d;
}

TEST(FontCache, HitsMissesAndRetriedFailures) {
    const ChildRun run = run_in_child([] {
        Display* d = open_display();
        if (!d) return;
        XFontStruct* first = xf::load_font_cached(d, "fixed");
        XFontStruct* second = xf::load_font_cached(d, "fixed");
        std::printf("fixed %s %s|", first ? "loaded" : "null", first == second ? "same" : "new");
        std::printf("%s|", counters().c_str());
        // A failed name is not stored, so every call asks the server again.
        const bool missing = !xf::load_font_cached(d, "-hs-no-such-font-*") &&
                             !xf::load_font_cached(d, "-hs-no-such-font-*");
        std::printf("missing %d %s|", missing, counters().c_str());
        std::printf("empty %d %s|", xf::load_font_cached(d, "") == nullptr, counters().c_str());
        std::printf("entries %zu", xf::font_cache().size());
    });
    EXPECT_EQ(run.out, "fixed loaded same|font 1/1 color 0/0 text 0/0|"
                       "missing 1 font 1/3 color 0/0 text 0/0|"
                       "empty 1 font 1/3 color 0/0 text 0/0|entries 1");
}

TEST(ColorCache, SecondLookupIsAHit) {
    const ChildRun run = run_in_child([] {
        Display* d = open_display();
        if (!d) return;
        const int s = DefaultScreen(d);
        const unsigned long a = xf::alloc_color_cached(d, s, 10, 20, 30);
        const unsigned long b = xf::alloc_color_cached(d, s, 10, 20, 30);
        // Channels are masked to 8 bits when packed, so 266 is the same colour as 10.
        const unsigned long c = xf::alloc_color_cached(d, s, 266, 20, 30);
        const unsigned long other = xf::alloc_color_cached(d, s, 30, 20, 10);
        std::printf("%d %d %d %s", a == b, a == c, a != other, counters().c_str());
    });
    EXPECT_EQ(run.out, "1 1 1 font 0/0 color 2/2 text 0/0");
}

TEST(TextWidthCache, KeysHoldTheWholeText) {
    const ChildRun run = run_in_child([] {
        std::printf("null font %d %s|", xf::text_width_cached(nullptr, "abc"), counters().c_str());
        Display* d = open_display();
        if (!d) return;
        XFontStruct* f = xf::load_font_cached(d, "fixed");
        if (!f) return;
        const std::string a("a\0bc", 4), b("a\0bd", 4);
        const int wa = xf::text_width_cached(f, a);
        const int wb = xf::text_width_cached(f, b);
        const int wa2 = xf::text_width_cached(f, a);
        std::printf("%d %d %s", wa == XTextWidth(f, a.data(), 4), wa2 == wa, counters().c_str());
        std::printf(" w=%d", wb == XTextWidth(f, b.data(), 4) ? wb : -1);
    });
    // fixed is a 6-pixel cell font: four bytes measure 24.
    EXPECT_EQ(run.out, "null font 24 font 0/0 color 0/0 text 0/0|1 1 font 0/1 color 0/0 text 1/2 "
                       "w=24");
}

// 8193 distinct texts are all kept; the next miss empties the cache before inserting.
TEST(TextWidthCache, BoundAndClear) {
    const ChildRun run = run_in_child([] {
        Display* d = open_display();
        if (!d) return;
        XFontStruct* f = xf::load_font_cached(d, "fixed");
        if (!f) return;
        auto text = [](int i) { return "t" + std::to_string(i); };
        for (int i = 0; i < 8193; ++i)
            xf::text_width_cached(f, text(i));
        auto probe = [&](int i) {
            const int hits = xf::text_cache_hits();
            xf::text_width_cached(f, text(i));
            std::printf("%s", xf::text_cache_hits() > hits ? "H" : "M");
        };
        probe(0);
        probe(8192); // both still cached: 8193 entries
        probe(8193); // miss: cleared, then inserted
        probe(8193);
        probe(1); // gone with the clear
        std::printf(" %d/%d", xf::text_cache_hits(), xf::text_cache_misses());
    });
    EXPECT_EQ(run.out, "HHMHM 3/8195");
}

// QUILLKIT_NO_CACHE is read once, on first need: only "1" and "on" bypass the caches.
TEST(CacheSwitch, EnvironmentValues) {
    struct Row {
        const char* value; // null: unset
        bool bypass;
    };
    const Row rows[] = {{nullptr, false}, {"1", true},   {"on", true}, {"yes", false},
                        {"true", false},  {"ON", false}, {"0", false}, {"", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? std::string("'") + row.value + "'" : "unset");
        const ChildRun run = run_in_child([&row] {
            set_env("QUILLKIT_NO_CACHE", row.value);
            const int before = xf::no_cache();
            Display* d = open_display();
            if (!d) return;
            for (int i = 0; i < 2; ++i) {
                XFontStruct* f = xf::load_font_cached(d, "fixed");
                xf::alloc_color_cached(d, DefaultScreen(d), 1, 2, 3);
                xf::text_width_cached(f, "abc");
            }
            // Decided once: a later change of the variable is not seen.
            setenv("QUILLKIT_NO_CACHE", row.bypass ? "0" : "1", 1);
            xf::load_font_cached(d, "fixed");
            std::printf("%d %d %s", before, xf::no_cache(), counters().c_str());
        });
        EXPECT_EQ(run.out, row.bypass ? "-1 1 font 0/3 color 0/2 text 0/0"
                                      : "-1 0 font 2/1 color 1/1 text 1/1");
    }
}

// The 8-bit channels are widened by 256: 255 asks for 65280, which a 10-bit visual
// can tell apart from 65535.
TEST(ColorCache, WidensBy256) {
    OwnXvfb server("64x64x30");
    ASSERT_FALSE(server.display().empty());
    const ChildRun run = run_in_child([&server] {
        Display* d = XOpenDisplay(server.display().c_str());
        if (!d) return;
        const int s = DefaultScreen(d);
        auto ask = [d, s](unsigned short v) {
            XColor c{};
            c.red = c.green = c.blue = v;
            c.flags = DoRed | DoGreen | DoBlue;
            return XAllocColor(d, DefaultColormap(d, s), &c) ? c.pixel : ~0ul;
        };
        const unsigned long pixel = xf::alloc_color_cached(d, s, 255, 255, 255);
        std::printf("depth %d pixel %#lx %d %d", DefaultDepth(d, s), pixel, pixel == ask(65280),
                    pixel != ask(65535));
    });
    // 65280 >> 6 = 0x3fc in each 10-bit channel.
    EXPECT_EQ(run.out, "depth 30 pixel 0x3fcff3fc 1 1");
}

// On a TrueColor visual the pixel is worked out from the visual's masks: it must be the
// server's own answer for every 8-bit value of every channel, widened by 256 (the colour
// cache) or by 257 (the window background), at 16, 24 and 30 bits.
class TrueColorPixel : public ::testing::TestWithParam<const char*> {};

TEST_P(TrueColorPixel, IsWhatXAllocColorAnswers) {
    OwnXvfb server(GetParam());
    ASSERT_FALSE(server.display().empty());
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const int s = DefaultScreen(d);
    int wrong = 0;
    for (unsigned widen : {256u, 257u}) {
        for (unsigned v = 0; v < 256; ++v) {
            const unsigned short x = static_cast<unsigned short>(std::min(v * widen, 65535u));
            const unsigned short mixed[3][3] = {{x, 0, 0}, {0, x, 0}, {0, 0, x}};
            for (const auto& rgb : mixed) {
                XColor c{};
                c.red = rgb[0];
                c.green = rgb[1];
                c.blue = rgb[2];
                c.flags = DoRed | DoGreen | DoBlue;
                ASSERT_TRUE(XAllocColor(d, DefaultColormap(d, s), &c));
                unsigned long computed = 0;
                ASSERT_TRUE(xf::true_color_pixel(d, s, rgb[0], rgb[1], rgb[2], computed));
                if (computed != c.pixel && wrong++ < 5)
                    ADD_FAILURE() << "(" << rgb[0] << ", " << rgb[1] << ", " << rgb[2]
                                  << "): computed " << std::hex << computed << ", server "
                                  << c.pixel;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(Depths, TrueColorPixel,
                         ::testing::Values("64x64x16", "64x64x24", "64x64x30"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("depth_") + (info.param + 6);
                         });

} // namespace
