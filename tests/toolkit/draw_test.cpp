// Cards and the box primitives on a real X server, checked by reading the pixels back.
#include <gtest/gtest.h>

#include "toolkit/card.h"
#include "toolkit/polished.h"
#include "toolkit/x_error.h"
#include "toolkit/xf_state.h"
#include "x_session.h"

namespace {

using hs_test::EnvGuard;
using hs_test::kWhite;

constexpr Srgb kBlue = {0, 0, 255};
constexpr Srgb kRed = {255, 0, 0};

uint32_t rgb_of(Srgb c) {
    return static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

// The integer blend of one card pixel over one background pixel, channel by channel.
uint32_t blend(uint32_t s, uint32_t bg) {
    const uint32_t a = s >> 24;
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8)
        out |= (((s >> shift) & 0xFF) * a + ((bg >> shift) & 0xFF) * (255 - a)) / 255 << shift;
    return out;
}

class DrawTest : public hs_test::XSession {
  protected:
    void SetUp() override {
        XSession::SetUp();
        xf::card_cache().clear();
    }

    SStyle plain_style(int radius) {
        SStyle s;
        s.bg = rgb_of(kRed);
        s.border = rgb_of(kBlue);
        s.bg_rgb = kRed;
        s.border_rgb = kBlue;
        s.has_rgb = true;
        s.radius = radius;
        s.border_width = 1;
        return s;
    }
};

TEST_F(DrawTest, PlantedCardPixelsBlendWithTheIntegerFormula) {
    // A cached card whose pixels are chosen by hand: draw_card must find it and blend it.
    struct Row {
        const char* name;
        uint32_t card, bg, expected;
    };
    const Row rows[] = {
        {"alpha 128 black over white", 0x80000000, kWhite, 0x7F7F7F},
        {"alpha 0 keeps the background", 0x00123456, 0x6496C8, 0x6496C8},
        {"alpha 255 is the card", 0xFF102030, kWhite, 0x102030},
        {"alpha 64 red over grey", 0x40FF0000, 0x6496C8, 0x8A7095},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(blend(r.card, r.bg), r.expected);
        xf::card_cache().clear();
        const xf::CardSpec spec = xf::card_spec(10, 6, 2, kBlue, kBlue, kRed, 1.0, nullptr);
        xf::CachedCard& card = xf::card_cache()[xf::CardKey(spec)];
        card.pad = xf::card_pad(spec);
        card.width = 10 + 2 * card.pad;
        card.height = 6 + 2 * card.pad;
        card.pixels.assign(static_cast<size_t>(card.width) * card.height, r.card);
        clear(r.bg);
        ASSERT_TRUE(xf::draw_card(display, window, gc, 100, 100, 110, 106, 2, kBlue, kBlue, kRed,
                                  1.0, nullptr));
        EXPECT_EQ(card.pad, 24);
        EXPECT_EQ(count_not(100 - 24, 100 - 24, card.width, card.height, r.expected), 0);
        EXPECT_EQ(pixel(100 - 25, 100), r.bg); // just outside the image
    }
}

TEST_F(DrawTest, RasterisedCardOverBackgroundMatchesItsImage) {
    xf::design_ref().enabled = true;
    clear(0x336699);
    const int x1 = 50, y1 = 60, x2 = 210, y2 = 94; // the Refresh button's 160 x 34
    ASSERT_TRUE(xf::draw_card(display, window, gc, x1, y1, x2, y2, 8, {240, 240, 240},
                              {200, 200, 200}, {0, 0, 0}, 1.0, nullptr));
    const xf::CardSpec spec =
        xf::card_spec(160, 34, 8, {240, 240, 240}, {200, 200, 200}, {0, 0, 0}, 1.0, nullptr);
    int w = 0, h = 0;
    const std::vector<uint32_t> card = xf::render_card_rgba(spec, w, h);
    const int pad = xf::card_pad(spec);
    const std::vector<uint32_t> got = grab(x1 - pad, y1 - pad, w, h);
    ASSERT_EQ(got.size(), card.size());
    int wrong = 0;
    for (size_t i = 0; i < card.size(); ++i)
        wrong += got[i] != blend(card[i], 0x336699);
    EXPECT_EQ(wrong, 0);
    // A second draw is a cache hit and gives the same pixels over the same background.
    const int hits = xf::cache_hits();
    clear(0x336699);
    ASSERT_TRUE(xf::draw_card(display, window, gc, x1, y1, x2, y2, 8, {240, 240, 240},
                              {200, 200, 200}, {0, 0, 0}, 1.0, nullptr));
    EXPECT_EQ(xf::cache_hits(), hits + 1);
    EXPECT_EQ(grab(x1 - pad, y1 - pad, w, h), got);
}

TEST_F(DrawTest, CardPokingOutOfTheWindowIsClippedToIt) {
    // The part of the card's image inside the window is blended; everything else is left.
    struct Row {
        const char* name;
        int x1, y1;
    };
    const Row rows[] = {
        {"past the right edge", kW - 40, 100},
        {"past the bottom edge", 300, kH - 30},
        {"past the left and top edges", 10, 10},
        {"past the right and bottom corner", kW - 100, kH - 20},
    };
    xf::design_ref().enabled = true;
    const Srgb top = {240, 240, 240}, bottom = {200, 200, 200}, border = {0, 0, 0};
    const xf::CardSpec spec = xf::card_spec(60, 34, 8, top, bottom, border, 1.0, nullptr);
    int w = 0, h = 0;
    const std::vector<uint32_t> card = xf::render_card_rgba(spec, w, h);
    const int pad = xf::card_pad(spec);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clear(0x336699);
        ASSERT_TRUE(xf::draw_card(display, window, gc, r.x1, r.y1, r.x1 + 60, r.y1 + 34, 8, top,
                                  bottom, border, 1.0, nullptr));
        const std::vector<uint32_t> got = grab(0, 0, kW, kH);
        ASSERT_EQ(got.size(), static_cast<size_t>(kW) * kH);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int i = x - (r.x1 - pad), j = y - (r.y1 - pad);
                const bool covered = i >= 0 && i < w && j >= 0 && j < h;
                const uint32_t expected =
                    covered ? blend(card[static_cast<size_t>(j) * w + i], 0x336699) : 0x336699;
                wrong += got[static_cast<size_t>(y) * kW + x] != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(DrawTest, BoxesOutsideOrTooSmall) {
    struct Row {
        const char* name;
        int x1, y1, x2, y2;
        bool result;
    };
    const Row rows[] = {
        {"height 2", 10, 10, 100, 12, false},
        {"width 2", 10, 10, 12, 100, false},
        {"3 x 3 is a card", 10, 10, 13, 13, true},
        {"fully left of the window", -300, 10, -100, 50, true},
        {"fully below the window", 10, kH + 30, 100, kH + 60, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clear(kWhite);
        EXPECT_EQ(xf::draw_card(display, window, gc, r.x1, r.y1, r.x2, r.y2, 4, kBlue, kBlue, kRed,
                                1.0, nullptr),
                  r.result);
        const bool drawn = count_not(0, 0, 200, 200, kWhite) > 0;
        EXPECT_EQ(drawn, std::string(r.name) == "3 x 3 is a card");
    }
}

TEST_F(DrawTest, UnreadableDrawableFails) {
    xf::trap_x_errors();
    const unsigned long errors = xf::x_error_count();
    EXPECT_FALSE(xf::draw_card(display, 0x3FFFFFFF, gc, 10, 10, 50, 50, 4, kBlue, kBlue, kRed, 1.0,
                               nullptr));
    XSync(display, False);
    EXPECT_GT(xf::x_error_count(), errors);
}

TEST_F(DrawTest, FailedReadBackPutsTheOpaqueCard) {
    // Half of this window lies left of the screen: reading it back is an X error, so the card
    // is put opaque over the design's backdrop instead, and the program goes on.
    Window half = open_window(-100, 0, 300, 200);
    clear(kWhite, half);
    const unsigned long errors = xf::x_error_count();
    ASSERT_TRUE(
        xf::draw_card(display, half, gc, 110, 40, 170, 80, 6, kBlue, kBlue, kRed, 1.0, nullptr));
    XSync(display, False);
    EXPECT_GT(xf::x_error_count(), errors);
    const xf::CardSpec spec = xf::card_spec(60, 40, 6, kBlue, kBlue, kRed, 1.0, nullptr);
    int w = 0, h = 0;
    const std::vector<uint32_t> opaque = xf::render_card(spec, w, h);
    const int pad = xf::card_pad(spec), ox = 110 - pad, oy = 40 - pad;
    // Compare the part that is on screen (window x >= 100).
    const std::vector<uint32_t> got = grab(100, oy, ox + w - 100, h, half);
    int wrong = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 100; i < ox + w; ++i)
            wrong += got[static_cast<size_t>(j) * (ox + w - 100) + (i - 100)] !=
                     (opaque[static_cast<size_t>(j) * w + (i - ox)] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(got[0], rgb_of(xf::design_ref().backdrop)); // the margin shows the backdrop
}

TEST_F(DrawTest, RoundedSwitchDecidesBetweenCardAndPlainBox) {
    // A card's shadow darkens the pixels under the box; a plain box leaves them white.
    struct Row {
        const char* name;
        const char* rounded;
        bool design;
        bool card;
    };
    const Row rows[] = {
        {"design on", nullptr, true, true},
        {"off", "off", true, false},
        {"zero", "0", true, false},
        {"OFF in capitals", "OFF", true, true},
        {"one", "1", true, true},
        {"empty", "", true, true},
        {"design never applied", nullptr, false, false},
    };
    using Prim = void (*)(Display*, Drawable, GC, const SStyle&, int, int, int, int);
    const Prim prims[] = {xf::fill_rounded_rect, xf::draw_polished, xf::draw_polished_control};
    for (const Row& r : rows) {
        EnvGuard env("QUILLKIT_ROUNDED", r.rounded);
        xf::design_ref().enabled = r.design;
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(std::string(r.name) + ", primitive " + std::to_string(p));
            clear(kWhite);
            prims[p](display, window, gc, plain_style(0), 100, 100, 200, 140);
            EXPECT_EQ(pixel(150, 150) != kWhite, r.card); // 10 pixels under the box
            // Plain: the interior is the style's bg exactly; a card lightens the top.
            EXPECT_EQ(pixel(150, 101) == rgb_of(kRed), !r.card);
        }
    }
}

TEST_F(DrawTest, PlainRoundedFillAndOutlinePixels) {
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    struct Row {
        const char* name;
        bool outline;
        int radius, x1, y1, x2, y2;
        std::vector<Probe> probes;
    };
    const uint32_t red = rgb_of(kRed), blue = rgb_of(kBlue);
    const Row rows[] = {
        {"rounded fill",
         false,
         6,
         10,
         10,
         50,
         40,
         {{10, 10, kWhite},
          {13, 13, red},
          {16, 10, red},
          {10, 16, red},
          {49, 39, kWhite},
          {46, 36, red},
          {30, 25, red},
          {49, 25, red},
          {50, 25, kWhite},
          {30, 40, kWhite}}},
        {"2f not below the shorter side: square",
         false,
         6,
         10,
         10,
         22,
         50,
         {{10, 10, red}, {21, 49, red}, {22, 30, kWhite}}},
        {"square outline covers x2 and y2",
         true,
         0,
         10,
         10,
         50,
         40,
         {{10, 10, blue},
          {50, 40, blue},
          {30, 10, blue},
          {50, 25, blue},
          {11, 11, red},
          {51, 25, kWhite}}},
        {"rounded outline",
         true,
         6,
         10,
         10,
         50,
         40,
         {{30, 10, blue},
          {30, 40, blue},
          {10, 25, blue},
          {50, 25, blue},
          {10, 10, kWhite},
          {30, 25, red}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clear(kWhite);
        if (r.outline)
            xf::draw_polished(display, window, gc, plain_style(r.radius), r.x1, r.y1, r.x2, r.y2);
        else
            xf::fill_rounded_rect(display, window, gc, plain_style(r.radius), r.x1, r.y1, r.x2,
                                  r.y2);
        for (const Probe& p : r.probes)
            EXPECT_EQ(pixel(p.x, p.y), p.rgb) << "at " << p.x << "," << p.y;
    }
}

} // namespace
