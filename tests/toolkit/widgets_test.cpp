// Label, button and list view on a real X server: state after input, pixels after drawing.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/active_theme.h"
#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/label.h"
#include "toolkit/list_view.h"
#include "toolkit/polished.h"
#include "toolkit/xf_state.h"
#include "x_session.h"

namespace {

using hs_test::EnvGuard;
using hs_test::kWhite;

constexpr uint32_t kGreyBox = 0xC8C8C8; // the default style's bg
constexpr uint32_t kPressed = 0x646464; // its bg_pressed
constexpr uint32_t kBorder = 0x0000FF;
constexpr uint32_t kText = 0x000000;

// Rows of a rectangle that hold at least one pixel other than the background.
struct InkRows {
    int first = -1, last = -1;
};

class WidgetTest : public hs_test::XSession {
  protected:
    void SetUp() override {
        XSession::SetUp();
        add_default_style();
    }

    InkRows ink_rows(int x, int y, int w, int h, uint32_t bg) {
        InkRows r;
        const std::vector<uint32_t> px = grab(x, y, w, h);
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                if (px[static_cast<size_t>(j) * w + i] == bg) continue;
                if (r.first < 0) r.first = y + j;
                r.last = y + j;
                break;
            }
        }
        return r;
    }

    GtkLabel label(int x, int y, int w, int h) {
        return GtkLabel(display, screen, window, gc, &styles, x, y, w, h);
    }
    GtkButton button(int x, int y, int w, int h) {
        return GtkButton(display, screen, window, gc, &styles, x, y, w, h);
    }
    TListView list(int x, int y, int w, int h) {
        return TListView(display, screen, window, gc, &styles, x, y, w, h);
    }
};

TEST_F(WidgetTest, HeadsAndInitialValues) {
    GtkLabel l = label(10, 20, 100, 30);
    GtkButton b = button(10, 20, 100, 30);
    TListView v = list(10, 20, 100, 30);
    EXPECT_EQ(l.class_name, "GtkLabel");
    EXPECT_EQ(l.text, "Label");
    EXPECT_EQ(b.class_name, "GtkButton");
    EXPECT_EQ(b.text, "Button");
    EXPECT_EQ(v.class_name, "TListView");
    EXPECT_EQ(v.text, "TListView");
    EXPECT_EQ(l.x2, 110);
    EXPECT_EQ(v.y2, 50);
    EXPECT_TRUE(l.visible && l.enabled && !l.focused && b.style_name.empty());
    // No theme is active in this process: the built-in colours.
    EXPECT_EQ(l.disabled_rgb.r, 140);
    EXPECT_EQ(v.list_bg_rgb.g, 255);
    EXPECT_EQ(v.list_grid_rgb.b, 215);
    ASSERT_EQ(v.columns.size(), 3u);
    EXPECT_EQ(v.columns[1].title, "Size");
    EXPECT_EQ(v.columns[2].width, 110);
    ASSERT_EQ(v.rows.size(), 6u);
    EXPECT_EQ(v.rows[3][1], "1.2 MB");
    EXPECT_EQ(v.rows[4][2], "Folder");
}

TEST_F(WidgetTest, ThemeColoursAtConstruction) {
    // Every slot of this theme differs, so a colour taken from the wrong slot shows.
    QkTheme theme{};
    theme.background = {1, 2, 3};
    theme.foreground = {4, 5, 6};
    theme.surface = {7, 8, 9};
    theme.selection = {10, 11, 12};
    theme.border = {13, 14, 15};
    theme.muted = {16, 17, 18};
    struct Row {
        const char* name;
        const QkTheme* theme;
        Srgb label_disabled, list_bg, list_sel, list_grid, list_disabled;
    };
    const Row rows[] = {
        {"no theme",
         nullptr,
         {140, 140, 140},
         {255, 255, 255},
         {180, 205, 240},
         {215, 215, 215},
         {140, 140, 140}},
        {"theme", &theme, {16, 17, 18}, {1, 2, 3}, {180, 205, 240}, {13, 14, 15}, {16, 17, 18}},
    };
    auto same = [](Srgb a, Srgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    const QkTheme* before = qk_theme_active_ref();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        qk_theme_active_ref() = r.theme;
        const GtkLabel l = label(0, 0, 10, 10);
        const GtkButton b = button(0, 0, 10, 10);
        const TListView v = list(0, 0, 10, 10);
        EXPECT_TRUE(same(l.disabled_rgb, r.label_disabled));
        EXPECT_TRUE(same(b.disabled_rgb, {140, 140, 140})); // the button ignores the theme
        EXPECT_TRUE(same(v.list_bg_rgb, r.list_bg));
        EXPECT_TRUE(same(v.list_sel_rgb, r.list_sel));
        EXPECT_TRUE(same(v.list_grid_rgb, r.list_grid));
        EXPECT_TRUE(same(v.list_disabled_rgb, r.list_disabled));
    }
    qk_theme_active_ref() = before;
}

TEST_F(WidgetTest, LabelMnemonicsAndWrapping) {
    struct Row {
        const char* name;
        std::string text;
        bool mnemonics, wrap;
        int width; // label width; 2 pixels of padding each side, 6 pixels a byte
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"mark before a letter", "&File", true, false, 200, {"File"}},
        {"double mark", "a&&b", true, false, 200, {"a&b"}},
        {"mark at the end", "end&", true, false, 200, {"end"}},
        {"marks kept", "a&b&&", false, false, 200, {"a&b&&"}},
        {"empty text", "", true, false, 200, {""}},
        {"one word a line", "one two six", true, true, 4 + 18, {"one", "two", "six"}},
        {"two words fit", "one two six", true, true, 4 + 42, {"one two", "six"}},
        {"long word alone", "a verylongword b", true, true, 4 + 24, {"a", "verylongword", "b"}},
        {"double space kept", "a  b", true, true, 4 + 60, {"a  b"}},
        {"leading space lost", " a", true, true, 4 + 60, {"a"}},
        {"no wrap", "one two six", true, false, 4 + 18, {"one two six"}},
    };
    const SStyle style = styles.resolve("");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GtkLabel l = label(10, 10, r.width, 40);
        l.text = r.text;
        l.mnemonics = r.mnemonics;
        l.wrap = r.wrap;
        EXPECT_EQ(l.wrap_lines(style), r.lines);
    }
    // On screen a removed mark leaves exactly the text without it.
    GtkLabel marked = label(10, 10, 200, 20), plain = label(10, 40, 200, 20);
    marked.text = "&File";
    plain.text = "File";
    marked.draw();
    plain.draw();
    EXPECT_EQ(grab(10, 10, 200, 20), grab(10, 40, 200, 20));
}

TEST_F(WidgetTest, LabelVerticalPlacementAndDroppedLines) {
    // "fixed" is 13 pixels high: lines are 15 apart. The ink of a line starts at a fixed
    // offset below its top, so ink rows show where each block landed.
    GtkLabel top = label(10, 10, 100, 26);
    top.text = "Hg";
    top.valign = 0.0;
    top.draw();
    const InkRows ref = ink_rows(10, 0, 100, 60, kWhite);
    ASSERT_GE(ref.first, 10);
    struct Row {
        const char* name;
        double valign;
        int height;
        std::string text;
        int first_shift, last_shift; // ink rows relative to the single line at valign 0
    };
    const Row rows[] = {
        {"middle: (26 - 15) x 0.5 = 5", 0.5, 26, "Hg", 5, 5},
        {"bottom: 26 - 15 = 11", 1.0, 26, "Hg", 11, 11},
        {"third line crosses the bottom and is dropped", 0.0, 40, "Hg Hg Hg", 0, 15},
        {"block taller than the label starts above it", 1.0, 40, "Hg Hg Hg", -5, 25},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clear(kWhite);
        GtkLabel l = label(10, 10, 4 + 12, r.height);
        l.text = r.text;
        l.valign = r.valign;
        l.wrap = true;
        l.draw();
        const InkRows got = ink_rows(10, 0, 100, 80, kWhite);
        EXPECT_EQ(got.first - ref.first, r.first_shift);
        EXPECT_EQ(got.last - ref.last, r.last_shift);
    }
}

TEST_F(WidgetTest, LabelDisabledColourAndSelection) {
    GtkLabel l = label(10, 10, 200, 20);
    l.text = "Disabled";
    l.enabled = false;
    l.draw();
    const std::vector<uint32_t> px = grab(10, 10, 200, 20);
    const int grey = static_cast<int>(std::count(px.begin(), px.end(), 0x8C8C8Cu));
    EXPECT_GT(grey, 20);
    EXPECT_EQ(grey + std::count(px.begin(), px.end(), kWhite), static_cast<long>(px.size()));

    clear(kWhite);
    GtkLabel s = label(10, 40, 200, 20);
    s.text = "abcdef";
    s.show_selection = true;
    s.sel_start = 2;
    s.sel_end = 4;
    s.valign = 0.0;
    s.draw();
    // Line 15 high at y 40, text from x 12: bytes 2 and 3 are x 24..35, rows 41..53.
    EXPECT_EQ(pixel(24, 41), 0xA0BEE6u);
    EXPECT_EQ(pixel(35, 53), 0xA0BEE6u);
    EXPECT_EQ(pixel(23, 41), kWhite);
    EXPECT_EQ(pixel(36, 41), kWhite);
    EXPECT_EQ(pixel(24, 40), kWhite);
}

TEST_F(WidgetTest, ButtonPressReleaseAndKeys) {
    enum Kind { kPress, kRelease, kKey };
    struct Step {
        Kind kind;
        int x, y, button; // for keys: x is the keysym
        bool result;
    };
    struct Row {
        const char* name;
        bool enabled;
        bool focused;
        std::vector<Step> steps;
        int clicks;
        bool pressed, focused_after;
    };
    // The button covers (100, 100) .. (260, 134); no design, so corners count.
    const Row rows[] = {
        {"click",
         true,
         false,
         {{kPress, 150, 110, 1, true}, {kRelease, 150, 110, 1, true}},
         1,
         false,
         true},
        {"release outside",
         true,
         false,
         {{kPress, 150, 110, 1, true}, {kRelease, 300, 110, 1, true}},
         0,
         false,
         true},
        {"corners and edges are inside",
         true,
         false,
         {{kPress, 100, 100, 1, true}, {kRelease, 260, 134, 1, true}},
         1,
         false,
         true},
        {"button 3",
         true,
         false,
         {{kPress, 150, 110, 3, false}, {kRelease, 150, 110, 1, false}},
         0,
         false,
         false},
        {"release with button 3 keeps it pressed",
         true,
         false,
         {{kPress, 150, 110, 1, true}, {kRelease, 150, 110, 3, false}},
         0,
         true,
         true},
        {"press outside", true, false, {{kPress, 99, 110, 1, false}}, 0, false, false},
        {"disabled",
         false,
         false,
         {{kPress, 150, 110, 1, false}, {kKey, XK_Return, 0, 0, false}},
         0,
         false,
         false},
        {"keys without focus", true, false, {{kKey, XK_Return, 0, 0, false}}, 0, false, false},
        {"Return and space with focus",
         true,
         true,
         {{kKey, XK_Return, 0, 0, true}, {kKey, XK_space, 0, 0, true}, {kKey, XK_a, 0, 0, false}},
         2,
         false,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GtkButton b = button(100, 100, 160, 34);
        b.enabled = r.enabled;
        b.focused = r.focused;
        b.command = 7;
        int clicks = 0;
        b.on_click = [&clicks] { ++clicks; };
        for (const Step& s : r.steps) {
            const bool got = s.kind == kPress     ? b.on_button_press(s.x, s.y, s.button)
                             : s.kind == kRelease ? b.on_button_release(s.x, s.y, s.button)
                                                  : b.on_key_press(static_cast<KeySym>(s.x));
            EXPECT_EQ(got, s.result) << "step " << (&s - r.steps.data());
        }
        EXPECT_EQ(clicks, r.clicks);
        EXPECT_EQ(b.clicked, r.clicks > 0);
        EXPECT_EQ(b.last_command, r.clicks > 0 ? 7 : 0);
        EXPECT_EQ(b.pressed, r.pressed);
        EXPECT_EQ(b.focused, r.focused_after);
    }
    // Disabled between press and release still clicks; an empty callback only redraws.
    GtkButton b = button(100, 100, 160, 34);
    ASSERT_TRUE(b.on_button_press(150, 110, 1));
    b.enabled = false;
    EXPECT_TRUE(b.on_button_release(150, 110, 1));
    EXPECT_FALSE(b.clicked); // command 0 records nothing
}

TEST_F(WidgetTest, RoundedCornerHitTest) {
    // The button (160 x 34) has hit radius lround(16 x 0.5) = 8; the 920 x 230 list is a
    // large box with lround(16 x 1.1) = 18. Offsets are from each box's top-left corner.
    struct Row {
        const char* name;
        bool design;
        const char* rounded;
        int bx, by, lx, ly;
        bool taken;
    };
    const Row rows[] = {
        {"design: corner pixel", true, nullptr, 1, 1, 1, 1, false},
        {"design: on the radius", true, nullptr, 8, 8, 18, 18, true},
        {"design: far corner", true, nullptr, 159, 33, 919, 229, false},
        {"design: edge middle", true, nullptr, 80, 0, 460, 0, true},
        {"QUILLKIT_ROUNDED off", true, "off", 1, 1, 1, 1, true},
        {"no design", false, nullptr, 1, 1, 1, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EnvGuard env("QUILLKIT_ROUNDED", r.rounded);
        xf::design_ref().enabled = r.design;
        GtkButton b = button(100, 100, 160, 34);
        EXPECT_EQ(b.on_button_press(100 + r.bx, 100 + r.by, 1), r.taken);
        TListView v = list(0, 200, 920, 230);
        EXPECT_EQ(v.on_button_press(r.lx, 200 + r.ly, 1), r.taken);
    }
}

TEST_F(WidgetTest, ButtonLooks) {
    struct Row {
        const char* name;
        bool enabled, pressed, focused, is_default;
        std::string text;
        uint32_t fill, caption;
    };
    const Row rows[] = {
        {"plain", true, false, false, false, "Refresh", kGreyBox, kText},
        {"pressed", true, true, false, false, "Refresh", kPressed, kText},
        {"disabled caption", false, false, false, false, "Refresh", kGreyBox, 0x8C8C8C},
        {"focus ring", true, false, true, false, "", kGreyBox, kText},
        {"default ring", true, false, false, true, "", kGreyBox, kText},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clear(kWhite);
        GtkButton b = button(100, 100, 160, 34);
        b.text = r.text;
        b.enabled = r.enabled;
        b.pressed = r.pressed;
        b.focused = r.focused;
        b.is_default = r.is_default;
        b.draw();
        EXPECT_EQ(pixel(110, 120), r.fill);
        EXPECT_EQ(pixel(100, 100), kBorder); // the outline
        EXPECT_EQ(pixel(103, 120), r.focused ? kBorder : r.fill);
        EXPECT_EQ(pixel(101, 120), r.is_default ? kBorder : r.fill);
        const std::vector<uint32_t> px = grab(105, 105, 150, 24);
        const long ink = std::count(px.begin(), px.end(), r.caption);
        EXPECT_EQ(ink > 10, !r.text.empty());
    }
    // "Refresh" is 42 pixels wide: it starts at 100 + (160 - 42) / 2 = 159.
    clear(kWhite);
    GtkButton b = button(100, 100, 160, 34);
    b.text = "Refresh";
    b.draw();
    int left = -1, right = -1;
    const std::vector<uint32_t> px = grab(100, 110, 160, 14);
    for (int i = 0; i < 160; ++i)
        for (int j = 0; j < 14; ++j)
            if (px[static_cast<size_t>(j) * 160 + i] == kText) {
                if (left < 0) left = 100 + i;
                right = 100 + i;
            }
    EXPECT_GE(left, 159);
    EXPECT_LE(right, 159 + 41);
}

TEST_F(WidgetTest, ListReportRowsAndClicks) {
    TListView v = list(20, 30, 920, 430);
    v.rows.clear();
    for (int i = 0; i < 30; ++i)
        v.rows.push_back({"row" + std::to_string(i), "1", "x"});
    v.draw();
    // 22 visible rows, each with its grid line, right of the last column.
    const uint32_t grid = 0xD7D7D7;
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(pixel(700, 30 + 20 + i * 18 + 2 + 18), grid) << i;
    EXPECT_NE(pixel(700, 30 + 20 + 22 * 18 + 2 + 18), grid);
    EXPECT_EQ(pixel(700, 30 + 20 + 2 + 5), 0xB4CDF0u); // row 0 is selected
    EXPECT_EQ(pixel(700, 30 + 20 + 18 + 2 + 5), kWhite);

    int selects = 0;
    v.on_select = [&selects] { ++selects; };
    struct Row {
        const char* name;
        int px, py, button;
        bool result;
        int selected, selects;
    };
    v.selected = 3;
    const Row rows[] = {
        {"header only focuses", 300, 35, 1, true, 3, 0},
        {"first two pixels of row 0", 300, 50, 1, true, 0, 1},
        {"second pixel of row 0", 300, 51, 1, true, 0, 2},
        {"row 1", 300, 30 + 20 + 2 + 18, 1, true, 1, 3},
        {"button 2", 300, 100, 2, false, 1, 3},
        {"outside", 10, 100, 1, false, 1, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        v.focused = false;
        EXPECT_EQ(v.on_button_press(r.px, r.py, r.button), r.result);
        EXPECT_EQ(v.selected, r.selected);
        EXPECT_EQ(selects, r.selects);
        EXPECT_EQ(v.focused, r.result);
    }
    // Below the last row: 6 sample rows, a click at row 10.
    TListView s = list(20, 30, 920, 430);
    s.selected = 2;
    EXPECT_TRUE(s.on_button_press(300, 30 + 20 + 2 + 10 * 18, 1));
    EXPECT_TRUE(s.focused);
    EXPECT_EQ(s.selected, 2);
}

TEST_F(WidgetTest, ListClickBelowTheLastWholeRowSelectsNothing) {
    // A 430-pixel list: 22 report rows under the header, 21 list rows, 14 large-list rows or
    // 6 grid rows fit whole. The margin under the last of them shows no row: a click there
    // takes the focus and selects nothing, even where a row of that index exists.
    struct Row {
        const char* name;
        int mode, top_row;
        int last_py, last_index; // the last pixel row of the last whole row, and its index
        int margin_py;
    };
    const Row rows[] = {
        {"report", 3, 0, 30 + 22 + 22 * 18 - 1, 21, 30 + 22 + 22 * 18},
        {"report, scrolled", 3, 3, 30 + 22 + 22 * 18 - 1, 24, 30 + 22 + 22 * 18 + 11},
        {"report, the bottom edge", 3, 0, 30 + 22 + 22 * 18 - 1, 21, 30 + 430},
        {"list", 1, 0, 30 + 2 + 21 * 20 - 1, 20, 30 + 2 + 21 * 20},
        {"large list", 2, 2, 30 + 2 + 14 * 30 - 1, 15, 30 + 2 + 14 * 30 + 5},
        {"icon grid", 0, 0, 30 + 4 + 6 * 66 - 1, 55, 30 + 4 + 6 * 66 + 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TListView v = list(20, 30, 920, 430);
        v.view_mode = r.mode;
        v.rows.clear();
        for (int i = 0; i < 80; ++i)
            v.rows.push_back({"row" + std::to_string(i), "1", "x"});
        v.top_row = r.top_row;
        int selects = 0;
        v.on_select = [&selects] { ++selects; };
        EXPECT_TRUE(v.on_button_press(30, r.last_py, 1));
        EXPECT_EQ(v.selected, r.last_index);
        EXPECT_EQ(selects, 1);
        v.focused = false;
        EXPECT_TRUE(v.on_button_press(30, r.margin_py, 1));
        EXPECT_TRUE(v.focused);
        EXPECT_EQ(v.selected, r.last_index);
        EXPECT_EQ(selects, 1);
        EXPECT_EQ(v.top_row, r.top_row);
    }
}

TEST_F(WidgetTest, ListKeys) {
    struct Row {
        const char* name;
        int mode, rows, selected, top;
        KeySym key;
        bool result;
        int selected_after, top_after;
    };
    const Row rows[] = {
        {"Down at the end", 3, 6, 5, 0, XK_Down, true, 5, 0},
        {"Down scrolls", 3, 30, 21, 0, XK_Down, true, 22, 1},
        {"Up above the top", 3, 30, 5, 5, XK_Up, true, 4, 4},
        {"Left at 0", 3, 30, 0, 0, XK_Left, true, 0, 0},
        {"other key", 3, 30, 4, 0, XK_a, false, 4, 0},
        {"list mode 20 pixels: 21 visible", 1, 30, 20, 0, XK_Right, true, 21, 1},
        {"large list 30 pixels: 14 visible", 2, 30, 13, 0, XK_Down, true, 14, 1},
        {"grid Down by 11", 0, 30, 3, 0, XK_Down, true, 14, 0},
        {"grid Down not past the end", 0, 30, 25, 0, XK_Down, true, 29, 0},
        {"grid Up to 0", 0, 30, 5, 0, XK_Up, true, 0, 0},
        {"grid Right by 1", 0, 30, 5, 0, XK_Right, true, 6, 0},
        {"Page Down by the 22 shown", 3, 51, 0, 0, XK_Next, true, 22, 1},
        {"Page Down not past the end", 3, 51, 40, 20, XK_Page_Down, true, 50, 29},
        {"Page Up by 22", 3, 51, 30, 20, XK_Prior, true, 8, 8},
        {"Page Up not below 0", 3, 51, 10, 0, XK_Page_Up, true, 0, 0},
        {"End shows the last row at the bottom", 3, 51, 3, 0, XK_End, true, 50, 29},
        {"Home goes back to the top", 3, 51, 45, 29, XK_Home, true, 0, 0},
        {"End of a list that fits", 3, 6, 1, 0, XK_End, true, 5, 0},
        {"large list pages by 14", 2, 30, 0, 0, XK_Next, true, 14, 1},
        {"grid pages by its 66 cells", 0, 100, 2, 0, XK_Next, true, 68, 0},
        {"grid End", 0, 30, 2, 0, XK_End, true, 29, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TListView v = list(20, 30, 920, 430);
        v.view_mode = r.mode;
        v.rows.resize(static_cast<size_t>(r.rows), {"r"});
        v.selected = r.selected;
        v.top_row = r.top;
        v.focused = true;
        int selects = 0;
        v.on_select = [&selects] { ++selects; };
        EXPECT_EQ(v.on_key_press(r.key), r.result);
        EXPECT_EQ(v.selected, r.selected_after);
        EXPECT_EQ(v.top_row, r.top_after);
        EXPECT_EQ(selects, r.result ? 1 : 0);
    }
    TListView v = list(20, 30, 920, 430);
    v.focused = true;
    v.enabled = false;
    EXPECT_FALSE(v.on_key_press(XK_Down));
    EXPECT_FALSE(v.on_button_press(300, 100, 1));
    v.enabled = true;
    v.focused = false;
    EXPECT_FALSE(v.on_key_press(XK_Down));
}

TEST_F(WidgetTest, ListWheel) {
    struct Row {
        const char* name;
        int mode, rows, top, x, y, button;
        bool result;
        int top_after;
    };
    const Row rows[] = {
        {"down by 3", 3, 51, 0, 300, 200, 5, true, 3},
        {"up by 3", 3, 51, 10, 300, 200, 4, true, 7},
        {"up not above the first row", 3, 51, 1, 300, 200, 4, true, 0},
        {"up at the first row", 3, 51, 0, 300, 200, 4, false, 0},
        {"down until the last row is at the bottom", 3, 51, 28, 300, 200, 5, true, 29},
        {"down past the bottom", 3, 51, 29, 300, 200, 5, false, 29},
        {"a list that fits does not move", 3, 6, 0, 300, 200, 5, false, 0},
        {"on the header too", 3, 51, 0, 300, 40, 5, true, 3},
        {"outside the list", 3, 51, 0, 300, 600, 5, false, 0},
        {"list mode: 21 shown", 1, 30, 8, 300, 200, 5, true, 9},
        {"the grid does not scroll", 0, 300, 0, 300, 200, 5, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TListView v = list(20, 30, 920, 430);
        v.view_mode = r.mode;
        v.rows.resize(static_cast<size_t>(r.rows), {"r"});
        v.selected = 2;
        v.top_row = r.top;
        int selects = 0;
        v.on_select = [&selects] { ++selects; };
        EXPECT_EQ(v.on_button_press(r.x, r.y, r.button), r.result);
        EXPECT_EQ(v.top_row, r.top_after);
        // The wheel moves the view, not the selection, and takes no focus.
        EXPECT_EQ(v.selected, 2);
        EXPECT_EQ(selects, 0);
        EXPECT_FALSE(v.focused);
    }
    TListView v = list(20, 30, 920, 430);
    v.rows.resize(51, {"r"});
    v.enabled = false;
    EXPECT_FALSE(v.on_button_press(300, 200, 5));
    EXPECT_EQ(v.top_row, 0);
}

TEST_F(WidgetTest, ListIconGrid) {
    TListView v = list(20, 30, 920, 430);
    v.view_mode = 0;
    v.rows.clear();
    for (int i = 0; i < 14; ++i)
        v.rows.push_back({"item" + std::to_string(i)});
    v.draw();
    // 11 icons on the first row, the 12th starts the second.
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(pixel(20 + c * 78 + 4 + 37, 30 + 4 + 20), kGreyBox) << c;
    EXPECT_EQ(pixel(20 + 11 * 78 + 4 + 37, 30 + 4 + 20), kWhite);
    EXPECT_EQ(pixel(20 + 4 + 37, 30 + 66 + 4 + 20), kGreyBox);
    EXPECT_EQ(pixel(20 + 4 + 2, 30 + 4 + 2), 0xB4CDF0u); // cell 0 selected

    struct Row {
        const char* name;
        int px, py;
        int selected;
    };
    const Row rows[] = {
        {"cell 12", 20 + 4 + 78 + 10, 30 + 4 + 66 + 10, 12},
        {"column 11 is outside the grid", 20 + 4 + 11 * 78 + 5, 30 + 40, 12},
        {"cell beyond the rows", 20 + 4 + 5 * 78, 30 + 4 + 66 + 10, 12},
        {"cell 3", 20 + 4 + 3 * 78 + 70, 30 + 40, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(v.on_button_press(r.px, r.py, 1));
        EXPECT_EQ(v.selected, r.selected);
    }
}

TEST_F(WidgetTest, ListModesOneAndTwo) {
    // Rows from top_row 2 on, one a line: 20 pixels high with a 14-pixel icon 3 down in mode 1,
    // 30 pixels with a 22-pixel icon 4 down in mode 2; the icon starts 6 pixels in.
    struct Row {
        const char* name;
        int mode, rh, icon, offset;
    };
    const Row rows[] = {{"list", 1, 20, 14, 3}, {"large list", 2, 30, 22, 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clear(kWhite);
        TListView v = list(20, 30, 400, 200);
        v.view_mode = r.mode;
        v.top_row = 2;
        v.selected = 3;
        v.draw();
        const int ry = 30 + 2 + r.rh; // row 3, the second one shown
        EXPECT_EQ(pixel(20 + 300, ry), 0xB4CDF0u);
        EXPECT_EQ(pixel(20 + 300, ry + r.rh - 1), 0xB4CDF0u);
        EXPECT_EQ(pixel(20 + 300, ry + r.rh), kWhite);
        EXPECT_EQ(pixel(20 + 300, ry - 1), kWhite);
        EXPECT_EQ(pixel(20 + 6, ry + r.offset), kBorder);
        EXPECT_EQ(pixel(20 + 6 + r.icon / 2, ry + r.offset + r.icon / 2), kGreyBox);
        EXPECT_EQ(pixel(20 + 6 + r.icon / 2, ry + r.offset - 1), 0xB4CDF0u);
        // The label beside the icon, 12 pixels past it.
        const std::vector<uint32_t> px = grab(20 + 12 + r.icon, ry, 60, r.rh);
        EXPECT_GT(std::count(px.begin(), px.end(), kText), 10);

        int selects = 0;
        v.on_select = [&selects] { ++selects; };
        EXPECT_TRUE(v.on_button_press(300, 30 + 2 + 2 * r.rh + 1, 1));
        EXPECT_EQ(v.selected, 4); // third line shown: top_row + 2
        EXPECT_TRUE(v.on_button_press(300, 30 + 2 + 4 * r.rh, 1));
        EXPECT_EQ(v.selected, 4); // row 6 does not exist
        EXPECT_EQ(selects, 1);
    }
}

TEST_F(WidgetTest, ListCellShortening) {
    // Columns 15 and 16 pixels wide hold no text (room 7) and ".." (room 8).
    TListView v = list(20, 30, 400, 100);
    v.columns.clear();
    v.add_column("", 15);
    v.add_column("", 16);
    v.add_column("", 70);
    v.rows = {{"alpha.txt", "alpha.txt", "alpha.txt"}};
    v.selected = -1;
    v.draw();
    const int row_top = 30 + 20 + 2;
    EXPECT_EQ(count_not(22, row_top, 15, 17, kWhite), 0);
    // ".." drawn at the cell's left + 5: 37 + 5 = 42, two dots 12 pixels wide.
    EXPECT_GT(count_not(42, row_top, 12, 17, kWhite), 0);
    EXPECT_EQ(count_not(54, row_top, 4, 17, kWhite), 0);

    struct Row {
        const char* name;
        bool font;
        std::string text;
        int room;
        std::string shown;
    };
    const Row rows[] = {
        {"no font: alpha.txt in 62", false, "alpha.txt", 62, "alpha.."},
        {"no font: fits exactly", false, "abc", 24, "abc"},
        {"no font: nothing but dots", false, "alpha.txt", 8, ".."},
        {"fixed: alpha.txt in 62", true, "alpha.txt", 62, "alpha.txt"},
        {"fixed: alpha.txt in 40", true, "alpha.txt", 40, "alph.."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SStyle s = styles.resolve("");
        if (!r.font) s.font = nullptr;
        EXPECT_EQ(xf::shorten_dots(s, r.text, r.room), r.shown);
    }
}

TEST_F(WidgetTest, ListDisabledText) {
    TListView v = list(20, 30, 400, 100);
    v.enabled = false;
    v.selected = -1;
    v.draw();
    const std::vector<uint32_t> px = grab(24, 52, 300, 17); // the first row's cells
    EXPECT_GT(std::count(px.begin(), px.end(), 0x8C8C8Cu), 20);
    EXPECT_EQ(std::count(px.begin(), px.end(), kText), 0);
}

TEST_F(WidgetTest, SteadyRedrawAsksTheServerForNothingNew) {
    xf::design_ref().enabled = true;
    GtkLabel l = label(20, 10, 400, 26);
    l.text = "3 processes in state D";
    GtkButton b = button(20, 40, 160, 34);
    b.text = "Refresh";
    b.focused = true;
    TListView v = list(20, 80, 920, 400);
    auto frame = [&] {
        clear(kWhite);
        l.draw();
        b.draw();
        v.draw();
    };
    frame();
    const int fonts = xf::font_cache_misses(), colours = xf::color_cache_misses(),
              texts = xf::text_cache_misses(), cards = xf::cache_misses();
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(xf::font_cache_misses(), fonts);
    EXPECT_EQ(xf::color_cache_misses(), colours);
    EXPECT_EQ(xf::text_cache_misses(), texts);
    EXPECT_EQ(xf::cache_misses(), cards);
    EXPECT_GT(xf::text_cache_hits(), 0);
}

} // namespace
