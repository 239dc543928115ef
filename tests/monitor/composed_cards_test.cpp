// Under every theme the window's cards are composed over what the redraw itself painted
// under them and copied from server-side pixmaps, without reading the window back: the
// pixels must be those of the read-back, and what the toolkit believes the window shows
// must be what it shows.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/options.h"
#include "framework/theme.h"
#include "monitor/presentation.h"
#include "support/app_window.h"
#include "toolkit/backdrop.h"
#include "toolkit/card_pixmap.h"
#include "toolkit/xf_state.h"

namespace {

constexpr int kWidth = 960, kHeight = 680;
constexpr int kCards = 6; // four list headers, two buttons

struct Picture {
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * kWidth + x]; }
};

Picture grab() {
    XSync(g_display, False);
    Picture p;
    XImage* image = XGetImage(g_display, g_window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return p;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.px.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
}

::testing::AssertionResult same(const Picture& a, const Picture& b) {
    if (a.px.size() != b.px.size() || a.px.empty())
        return ::testing::AssertionFailure() << "no picture";
    int count = 0, fx = -1, fy = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (a.at(x, y) != b.at(x, y) && count++ == 0) {
                fx = x;
                fy = y;
            }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << count << " pixels differ, the first at (" << fx << ", " << fy << "): " << std::hex
           << a.at(fx, fy) << " against " << b.at(fx, fy);
}

// The window of one theme with the example data, as main builds it (background, size).
class ComposedCards : public ::testing::TestWithParam<const char*> {
  protected:
    // One connection for all: the toolkit keeps its card pixmaps for the display it draws on.
    static void SetUpTestSuite() { g_display = XOpenDisplay(nullptr); }
    static void TearDownTestSuite() {
        xf::drop_card_pixmaps(g_display);
        for (auto& entry : xf::font_cache())
            XFreeFont(g_display, entry.second);
        xf::font_cache().clear();
        XCloseDisplay(g_display);
        g_display = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(g_display, nullptr);
        xf::drop_card_pixmaps(g_display); // each theme starts without pixmaps
        const char* args[] = {"composed", "--theme", GetParam()};
        QkOptions options;
        FILE* null_out = std::fopen("/dev/null", "w");
        ASSERT_EQ(qk_options_parse(3, const_cast<char**>(args), "composed", "1", "", {}, {},
                                   options, null_out, null_out),
                  0);
        std::fclose(null_out);
        g_theme = options.theme;
        const int screen = DefaultScreen(g_display);
        g_background = background_pixel();
        g_window = XCreateSimpleWindow(g_display, RootWindow(g_display, screen), 0, 0, kWidth,
                                       kHeight, 0, 0, g_background);
        XSelectInput(g_display, g_window, ExposureMask);
        XMapWindow(g_display, g_window);
        XEvent e;
        XWindowEvent(g_display, g_window, ExposureMask, &e); // viewable: it can be read back
        g_gc = DefaultGC(g_display, screen);
        styles_ = std::make_unique<SStyle_Manager>();
        create_widgets(*styles_);
        g_table->rows = {{"4321", "dd", "wait_on_page", "183.4s"},
                         {"9876", "rsync", "do_sys_poll", "42.0s"}};
        g_status_label->text = "hangscope: mock log -- 2 sample processes";
    }
    void TearDown() override {
        if (g_window) XDestroyWindow(g_display, g_window);
        g_window = 0;
        hs_test::delete_app_widgets();
    }
    // One redraw; with `known`, main's knowledge of the window's background and size.
    Picture draw(bool known) {
        g_background_known = known;
        g_window_width = known ? kWidth : 0;
        g_window_height = known ? kHeight : 0;
        draw_all();
        return grab();
    }
    std::unique_ptr<SStyle_Manager> styles_;
};

TEST_P(ComposedCards, SamePixelsAsTheReadBackAndNoneBelievedWrongly) {
    struct State {
        const char* name;
        bool refresh_pressed;
        bool mock_focused;
    };
    for (const State& state : {State{"at rest", false, false}, State{"Refresh held", true, false},
                               State{"example data shown", false, true}}) {
        SCOPED_TRACE(state.name);
        g_refresh_button->pressed = state.refresh_pressed;
        g_mock_button->focused = state.mock_focused;
        const Picture read_back = draw(false);
        const int copies = xf::card_pixmap_copies();
        const Picture composed = draw(true);
        EXPECT_EQ(xf::card_pixmap_copies() - copies, kCards) << "every card from a pixmap";
        EXPECT_TRUE(same(composed, read_back));
        // A second redraw finds every card's pixmap made.
        const int puts = xf::card_pixmap_puts();
        EXPECT_TRUE(same(draw(true), read_back));
        EXPECT_EQ(xf::card_pixmap_puts(), puts) << "nothing sent again";

        const xf::Backdrop& b = xf::backdrop();
        ASSERT_EQ(b.drawable, g_window);
        int known = 0, wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t word = b.pixels[static_cast<size_t>(y) * kWidth + x];
                if (!(word & xf::kKnown)) continue;
                ++known;
                if ((word & 0xFFFFFF) != composed.at(x, y) && wrong++ == 0)
                    ADD_FAILURE() << "believed " << std::hex << (word & 0xFFFFFF) << " at ("
                                  << std::dec << x << ", " << y << "), shows " << std::hex
                                  << composed.at(x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(known, 0);
    }
}

// The names of the built-in themes, as the theme list prints them.
std::vector<const char*> theme_names() {
    std::vector<const char*> names;
    for (size_t i = 0; i < kQkThemeCount; ++i)
        names.push_back(kQkThemes[i].name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(EveryTheme, ComposedCards, ::testing::ValuesIn(theme_names()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

} // namespace
