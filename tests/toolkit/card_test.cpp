// The card rasteriser and the card cache, without an X server.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "toolkit/card.h"
#include "toolkit/design.h"
#include "toolkit/xf_state.h"

namespace {

constexpr Srgb kBlack = {0, 0, 0};
constexpr Srgb kBlue = {0, 0, 255};
constexpr Srgb kRed = {255, 0, 0};

xf::CardSpec flat(int w, int h, int radius, int border, double shadow_alpha, Srgb fill) {
    xf::CardSpec s;
    s.width = w;
    s.height = h;
    s.radius = radius;
    s.border_width = border;
    s.shadow_dy = 6;
    s.shadow_blur = 16;
    s.shadow_alpha = shadow_alpha;
    s.top_rgb = s.bottom_rgb = fill;
    s.border_rgb = kRed;
    s.backdrop_rgb = {13, 17, 23};
    return s;
}

uint32_t argb(int a, Srgb c) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(c.r) << 16 |
           static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
}

struct Image {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Image rgba(const xf::CardSpec& s) {
    Image im;
    im.px = xf::render_card_rgba(s, im.w, im.h);
    return im;
}

class CardCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xf::card_cache().clear();
        xf::design_ref() = xf::Design();
    }
};

TEST(CardRaster, MarginAndSize) {
    struct Row {
        const char* name;
        xf::CardSpec spec;
        int pad;
    };
    xf::CardSpec up = flat(10, 10, 0, 0, 0.3, kBlue);
    up.shadow_dy = -4;
    up.shadow_blur = 3;
    const Row rows[] = {
        {"no shadow", flat(40, 20, 8, 1, 0.0, kBlue), 2},
        {"negative opacity", flat(40, 20, 8, 1, -0.5, kBlue), 2},
        {"design defaults", flat(40, 20, 8, 1, 0.45, kBlue), 24},
        {"shadow moved up", up, 9},
        {"3 x 3", flat(3, 3, 1, 1, 0.0, kBlue), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(xf::card_pad(r.spec), r.pad);
        const Image im = rgba(r.spec);
        EXPECT_EQ(im.w, r.spec.width + 2 * r.pad);
        EXPECT_EQ(im.h, r.spec.height + 2 * r.pad);
        ASSERT_EQ(im.px.size(), static_cast<size_t>(im.w) * im.h);
        // The card's centre is covered whatever its size.
        EXPECT_EQ(im.at(r.pad + r.spec.width / 2, r.pad + r.spec.height / 2) >> 24, 255u);
    }
}

TEST(CardRaster, TransparentOutsideEdgeWithoutShadowOpaqueInside) {
    const xf::CardSpec s = flat(40, 20, 8, 1, 0.0, kBlue);
    const Image im = rgba(s);
    for (int y = 0; y < im.h; ++y) {
        for (int x = 0; x < im.w; ++x) {
            const bool in_margin = x < 2 || y < 2 || x >= 42 || y >= 22;
            if (in_margin) {
                ASSERT_EQ(im.at(x, y), 0u) << x << "," << y;
            }
        }
    }
    // Card corners lie outside the rounded edge.
    EXPECT_EQ(im.at(2, 2), 0u);
    EXPECT_EQ(im.at(41, 21), 0u);
    // Everything past radius and border inside is the fill, fully opaque.
    for (int y = 2 + 2; y < 2 + 18; ++y)
        for (int x = 2 + 9; x < 2 + 31; ++x)
            ASSERT_EQ(im.at(x, y), argb(255, kBlue)) << x << "," << y;
}

TEST(CardRaster, GradientFirstAndLastRows) {
    xf::CardSpec s = flat(30, 11, 0, 0, 0.0, kBlue);
    s.top_rgb = {200, 100, 0};
    s.bottom_rgb = {100, 200, 50};
    const Image im = rgba(s);
    const int cx = 2 + 15;
    EXPECT_EQ(im.at(cx, 2), argb(255, s.top_rgb));
    EXPECT_EQ(im.at(cx, 2 + 10), argb(255, s.bottom_rgb));
    // Halfway down: t = 0.5, each channel rounded half away from zero.
    EXPECT_EQ(im.at(cx, 2 + 5), argb(255, {150, 150, 25}));
}

TEST(CardRaster, BorderFadesInOverItsWidth) {
    // Border 2 on a square-cornered card: rows 0 and 1 are 3/4 and 1/4 border, row 2 fill.
    const xf::CardSpec s = flat(30, 12, 0, 2, 0.0, kBlue);
    const Image im = rgba(s);
    const int cx = 2 + 15;
    EXPECT_EQ(im.at(cx, 2 + 0), argb(255, {191, 0, 64}));
    EXPECT_EQ(im.at(cx, 2 + 1), argb(255, {64, 0, 191}));
    EXPECT_EQ(im.at(cx, 2 + 2), argb(255, kBlue));
    EXPECT_EQ(im.at(2 + 0, 2 + 6), argb(255, {191, 0, 64})); // left edge likewise
}

TEST(CardRaster, ShadowUnderTheCard) {
    // Below the card, the shadow alone: black with the shadow's opacity, fading downwards.
    const xf::CardSpec s = flat(40, 20, 4, 1, 0.45, kBlue);
    const Image im = rgba(s);
    const int pad = 24, cx = pad + 20;
    const uint32_t just_below = im.at(cx, pad + 20), far_below = im.at(cx, pad + 20 + 12);
    EXPECT_EQ(just_below & 0xFFFFFF, 0u);
    EXPECT_GT(just_below >> 24, far_below >> 24);
    EXPECT_LE(just_below >> 24, static_cast<uint32_t>(std::lround(255 * 0.45)));
    EXPECT_EQ(im.at(0, 0), 0u); // the far corner of the margin stays clear
}

TEST(CardRaster, EdgeAndShadowPixelsByTheFormula) {
    // 40 x 20, radius 4, border 1, shadow 6 down with blur 16 at 0.45: a blue card with a red
    // border over the backdrop 13, 17, 23. Values worked out by hand from the distances.
    const xf::CardSpec s = flat(40, 20, 4, 1, 0.45, kBlue);
    struct Row {
        const char* name;
        int x, y; // card coordinates; the image holds them at (x + 24, y + 24)
        uint32_t rgba, opaque;
    };
    const Row rows[] = {
        // d = 0.5: no card; d_s = -5.5, s = 0.84375, sa = 0.4205.
        {"shadow just below", 20, 20, 0x6B000000, 0x00080A0D},
        // d_s = 10.5 - 4 - 6 = 0.5: the shadow has faded to sa = 0.0552.
        {"shadow further down", 20, 30, 0x0E000000, 0x000C1016},
        // Corner outside the edge (d = 0.95), over the shadow only: sa = 0.2461.
        {"bottom-left corner", 0, 19, 0x3F000000, 0x000A0D11},
        // d = -0.4645: cov 0.9645, border u 0.5355 gives 137, 0, 118; sa 0.0452.
        {"top-left edge", 1, 1, 0xF6890076, 0x00850173},
        // Same edge over a darker shadow (sa 0.2875): red 137 x 0.9645 / 0.9747 = 135.6.
        {"bottom-left edge", 1, 18, 0xF9880075, 0x00840072},
        {"bottom-right edge, mirrored", 38, 18, 0xF9880075, 0x00840072},
    };
    const Image im = rgba(s);
    int w = 0, h = 0;
    const std::vector<uint32_t> opaque = xf::render_card(s, w, h);
    ASSERT_EQ(w, im.w);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(im.at(r.x + 24, r.y + 24), r.rgba);
        EXPECT_EQ(opaque[static_cast<size_t>(r.y + 24) * w + r.x + 24], r.opaque);
    }
}

TEST(CardRaster, OpaqueVariantOverBackdrop) {
    const xf::CardSpec s = flat(40, 20, 8, 1, 0.0, kBlue);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = xf::render_card(s, w, h);
    ASSERT_EQ(w, 44);
    ASSERT_EQ(h, 24);
    EXPECT_EQ(px[0], argb(0, s.backdrop_rgb));                       // margin: the backdrop
    EXPECT_EQ(px[static_cast<size_t>(12) * w + 22], argb(0, kBlue)); // interior, no alpha byte
    for (uint32_t p : px)
        ASSERT_EQ(p >> 24, 0u);
}

TEST(CardKeyHash, HandComputedValues) {
    struct Row {
        const char* name;
        xf::CardSpec spec;
        uint64_t hash;
    };
    xf::CardSpec zero;
    xf::CardSpec mixed;
    mixed.width = 3;
    mixed.height = 4;
    mixed.radius = 1;
    mixed.border_width = -1; // sign-extended
    mixed.shadow_dy = -6;
    mixed.shadow_blur = 16;
    mixed.top_rgb = {255, 128, 1};
    mixed.bottom_rgb = {1, 2, 3};
    mixed.border_rgb = {255, 255, 255};
    mixed.backdrop_rgb = {13, 17, 23};
    const Row rows[] = {
        {"all zero", zero, 0xd8586981e924eca1ull},
        {"mixed", mixed, 0xb1a3326dacbe8540ull},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(static_cast<uint64_t>(xf::CardKeyHash{}(xf::CardKey(r.spec))), r.hash);
    }
}

TEST_F(CardCacheTest, RadiusClampedBeforeTheKey) {
    // Every radius from half the shorter side up asks for the same card.
    for (int radius : {3, 4, 50})
        xf::cached_card(xf::card_spec(10, 6, radius, kBlue, kBlue, kRed, 1.0, nullptr));
    EXPECT_EQ(xf::card_cache().size(), 1u);
    EXPECT_EQ(xf::card_cache().begin()->first.radius, 3);
    xf::cached_card(xf::card_spec(10, 6, 2, kBlue, kBlue, kRed, 1.0, nullptr));
    EXPECT_EQ(xf::card_cache().size(), 2u);
}

TEST_F(CardCacheTest, ShadowOpacityAndBackdropAreSeparateEntries) {
    const int hits = xf::cache_hits(), misses = xf::cache_misses();
    const Srgb white = {255, 255, 255};
    xf::cached_card(xf::card_spec(20, 10, 4, kBlue, kBlue, kRed, 1.0, nullptr));
    xf::cached_card(xf::card_spec(20, 10, 4, kBlue, kBlue, kRed, 0.5, nullptr));
    xf::cached_card(xf::card_spec(20, 10, 4, kBlue, kBlue, kRed, 0.5, &white));
    const xf::CachedCard& again =
        xf::cached_card(xf::card_spec(20, 10, 4, kBlue, kBlue, kRed, 0.5, nullptr));
    EXPECT_EQ(xf::card_cache().size(), 3u);
    EXPECT_EQ(xf::cache_misses() - misses, 3);
    EXPECT_EQ(xf::cache_hits() - hits, 1);
    EXPECT_EQ(again.pad, 24);
    EXPECT_EQ(again.width, 20 + 48);
}

TEST_F(CardCacheTest, FullCacheIsEmptiedBeforeTheNextInsert) {
    for (int i = 0; i < 1025; ++i)
        xf::cached_card(
            xf::card_spec(3 + i / 256, 3, 1, {i % 256, 0, 0}, kBlack, kBlack, 0.0, nullptr));
    EXPECT_EQ(xf::card_cache().size(), 1025u);
    const xf::CachedCard& last =
        xf::cached_card(xf::card_spec(3, 4, 1, kBlue, kBlue, kBlue, 0.0, nullptr));
    EXPECT_EQ(xf::card_cache().size(), 1u);
    EXPECT_EQ(last.width, 7);
    EXPECT_EQ(last.height, 8);
}

} // namespace
