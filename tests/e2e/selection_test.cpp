// The selected row can be seen in every theme: measured on the window's pixels after "Show
// example data" (its first row selected), the selection stands at least 3:1 from the plain
// row below it and its text at least 4.5:1 from the selection. The flat look keeps its
// colours.
#include <gtest/gtest.h>

#include <map>

#include "e2e/harness.h"
#include "framework/theme.h"
#include "toolkit/contrast.h"

using namespace e2e;

namespace {

// The list's first two rows (example data: 4321 dd selected, 9876 rsync plain), and a point
// of each right of every cell's text.
constexpr int kRow0Top = 92, kRow1Top = 110, kRowHeight = 18, kFreeX = 930;

Srgb rgb(uint32_t p) {
    return {static_cast<int32_t>(p >> 16 & 0xFF), static_cast<int32_t>(p >> 8 & 0xFF),
            static_cast<int32_t>(p & 0xFF)};
}

// The commonest colour of the row's pixels other than `bg`: its text.
uint32_t text_colour(const Image& im, int top, uint32_t bg) {
    std::map<uint32_t, int> seen;
    for (int y = top + 1; y < top + kRowHeight - 1; ++y)
        for (int x = 22; x < 600; ++x)
            if (im.at(x, y) != bg) ++seen[im.at(x, y)];
    uint32_t best = bg;
    int most = 0;
    for (const auto& [colour, n] : seen)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

struct Seen {
    uint32_t selected, plain, text;
};

// The window of hangscope with `args` once the example data are shown.
bool example_rows(const XServer& x, const std::vector<std::string>& args, Seen* seen) {
    TempDir dir;
    App app = start_app(x, args, dir);
    if (!app.window || !settled(app)) return false;
    if (!click(x, app.window, 290, 537)) return false;
    Image im;
    // The example rows are drawn once the second row's text (rsync) is there.
    const bool shown = wait_until(
        [&] {
            im = grab(x.display(), app.window);
            return has_text(x.display(), im, {22, kRow1Top, 400, kRowHeight}, "rsync");
        },
        10);
    if (!shown) return false;
    seen->selected = im.at(kFreeX, kRow0Top + kRowHeight / 2);
    seen->plain = im.at(kFreeX, kRow1Top + kRowHeight / 2);
    seen->text = text_colour(im, kRow0Top, seen->selected);
    return true;
}

TEST(Selection, StandsOutInEveryTheme) {
    XServer x;
    ASSERT_TRUE(x.ok());
    for (const QkTheme& theme : kQkThemes) {
        SCOPED_TRACE(theme.name);
        Seen seen{};
        ASSERT_TRUE(example_rows(x, {"--theme", theme.name}, &seen));
        const Srgb selected = rgb(seen.selected), plain = rgb(seen.plain), text = rgb(seen.text);
        EXPECT_GE(xf::contrast_ratio(selected, plain), 3.0)
            << std::hex << seen.selected << " on " << seen.plain;
        EXPECT_GE(xf::contrast_ratio(text, selected), 4.5)
            << std::hex << seen.text << " on " << seen.selected;
        // The rows themselves keep the theme's surface.
        EXPECT_EQ(seen.plain, static_cast<uint32_t>(theme.surface.r << 16 | theme.surface.g << 8 |
                                                    theme.surface.b));
    }
}

TEST(Selection, TheFlatLookKeepsItsColours) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Seen seen{};
    ASSERT_TRUE(example_rows(x, {}, &seen));
    EXPECT_EQ(seen.selected, 0xB4CDF0u); // (180, 205, 240)
    EXPECT_EQ(seen.plain, 0xFFFFFFu);
    EXPECT_EQ(seen.text, 0x141414u); // the "default" style's (20, 20, 20)
}

} // namespace
