// The rules the widgets share (radii, padding, hit test, card colours) and text fitting,
// without an X server.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <cmath>

#include "toolkit/design.h"
#include "toolkit/polished.h"
#include "env_guard.h"

namespace {

using hs_test::EnvGuard;

class RulesTest : public ::testing::Test {
  protected:
    void SetUp() override { xf::design_ref() = xf::Design(); }
    void TearDown() override { xf::design_ref() = xf::Design(); }

    // A style whose font only has a height (ascent + descent); enough for the size rules.
    SStyle with_font_height(int height) {
        font_ = XFontStruct();
        font_.ascent = height - height / 5;
        font_.descent = height / 5;
        SStyle s;
        s.font = height > 0 ? &font_ : nullptr;
        return s;
    }

  private:
    XFontStruct font_;
};

TEST_F(RulesTest, Radii) {
    struct Row {
        const char* name;
        int font, w, h;
        int box, control, hit;
    };
    const Row rows[] = {
        {"100 x 40 button, 13-pixel font", 13, 100, 40, 8, 8, 8},
        {"920 x 430 list: large", 13, 920, 430, 18, 8, 18},
        {"large by width alone", 0, 300, 80, 18, 8, 18},
        {"large by height alone", 0, 100, 90, 18, 8, 18},
        {"299 x 89 is small", 0, 299, 89, 8, 8, 8},
        {"6 x 6: half the side", 13, 6, 6, 3, 3, 3},
        {"tall font raises the radius, not the hit radius", 20, 100, 40, 10, 10, 8},
        {"font beyond 40 counts as 40", 60, 200, 200, 44, 20, 18},
        {"flat large box limited by its height", 0, 400, 10, 5, 5, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const SStyle s = with_font_height(r.font);
        EXPECT_EQ(xf::box_radius(s, 10, 20, 10 + r.w, 20 + r.h), r.box);
        EXPECT_EQ(xf::control_radius(s, 10, 20, 10 + r.w, 20 + r.h), r.control);
        EXPECT_EQ(xf::hit_radius(10, 20, 10 + r.w, 20 + r.h), r.hit);
    }
}

TEST_F(RulesTest, TextPadding) {
    struct Row {
        const char* name;
        bool design;
        const char* rounded;
        int radius_base, font;
        int pad;
    };
    const Row rows[] = {
        {"no design", false, nullptr, 16, 13, 2},
        {"design, 13-pixel font", true, nullptr, 16, 13, 14},
        {"design, 30-pixel font", true, nullptr, 16, 30, 27},
        {"design, font beyond 40", true, nullptr, 16, 50, 36},
        {"design, tiny base, no font", true, nullptr, 1, 0, 2},
        {"switched off", true, "off", 16, 13, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EnvGuard env("QUILLKIT_ROUNDED", r.rounded);
        xf::design_ref().enabled = r.design;
        xf::design_ref().radius_base = r.radius_base;
        EXPECT_EQ(xf::text_padding(with_font_height(r.font)), r.pad);
    }
}

TEST_F(RulesTest, CardReach) {
    // How far a polished box paints beyond itself: the card's margin, |dy| + blur + 2 with a
    // shadow, 2 without; nothing while boxes are plain.
    struct Row {
        const char* name;
        bool design;
        const char* rounded;
        int dy, blur;
        double shadow_alpha;
        int reach;
    };
    const Row rows[] = {
        {"the design's defaults", true, nullptr, 6, 16, 0.45, 24},
        {"a shadow upwards", true, nullptr, -4, 10, 0.18, 16},
        {"no shadow", true, nullptr, 6, 16, 0, 2},
        {"no design", false, nullptr, 6, 16, 0.45, 0},
        {"switched off", true, "0", 6, 16, 0.45, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EnvGuard env("QUILLKIT_ROUNDED", r.rounded);
        xf::design_ref().enabled = r.design;
        xf::design_ref().shadow_dy = r.dy;
        xf::design_ref().shadow_blur = r.blur;
        xf::design_ref().shadow_alpha = r.shadow_alpha;
        EXPECT_EQ(xf::card_reach(), r.reach);
    }
}

TEST_F(RulesTest, RoundedHitTest) {
    struct Row {
        const char* name;
        bool design;
        int px, py, r;
        bool hit;
    };
    // Box (0, 0) .. (40, 20), both edges included.
    const Row rows[] = {
        {"inside", true, 20, 10, 8, true},
        {"right and bottom edges count", false, 40, 20, 8, true},
        {"beyond the right edge", false, 41, 10, 0, false},
        {"above", true, 20, -1, 8, false},
        {"corner cut off", true, 1, 1, 8, false},
        {"exactly on the radius", true, 8, 0, 8, true},
        {"just off the radius", true, 2, 2, 8, false},
        {"radius 0: square", true, 0, 0, 0, true},
        {"no design: square", false, 0, 0, 8, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        xf::design_ref().enabled = r.design;
        EXPECT_EQ(xf::rounded_hit(r.px, r.py, 0, 0, 40, 20, r.r), r.hit);
    }
}

TEST_F(RulesTest, CardColoursOfAStyle) {
    SStyle s;
    s.bg_rgb = {100, 200, 0};
    s.border_rgb = {1, 2, 3};
    const xf::CardColors c = xf::card_colors(s);
    EXPECT_EQ(c.top.r, 111); // 100 + 155 x 0.07 = 110.85
    EXPECT_EQ(c.top.g, 204);
    EXPECT_EQ(c.top.b, 18);
    EXPECT_EQ(c.bottom.r, 95);
    EXPECT_EQ(c.bottom.g, 190);
    EXPECT_EQ(c.bottom.b, 0);
    EXPECT_EQ(c.border.b, 3);
}

TEST_F(RulesTest, FitTextWithoutAFont) {
    struct Row {
        const char* name;
        std::string text;
        int max;
        std::string fitted;
    };
    // Eight pixels a byte.
    const Row rows[] = {
        {"fits", "abcdef", 48, "abcdef"},
        {"two bytes and the ellipsis", "abcdef", 40, "ab..."},
        {"no room for the ellipsis", "abcdef", 20, "ab"},
        {"only the ellipsis", "abcdef", 24, "..."},
        {"not even one byte", "abcdef", 7, ""},
        {"zero width", "", 0, ""},
        {"negative width", "abc", -5, ""},
    };
    const SStyle s;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(xf::fit_text(s, r.text, r.max), r.fitted);
    }
}

TEST_F(RulesTest, FloorHalf) {
    for (int v : {-5, -4, -1, 0, 1, 7}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(xf::floor_half(v), static_cast<int>(std::floor(v / 2.0)));
    }
}

} // namespace
