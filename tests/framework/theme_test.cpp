// Themes and the design derived from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "framework/theme.h"
#include "support/in_child.h"
#include "toolkit/design.h"

namespace {

std::string hex(const Srgb& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

TEST(Themes, TableHasTwelveUniqueLowerCaseNames) {
    const char* order[] = {"github-dark",  "one-dark",         "dracula",
                           "monokai",      "tokyo-night",      "catppuccin-mocha",
                           "nord",         "solarized-dark",   "gruvbox-dark",
                           "github-light", "catppuccin-latte", "solarized-light"};
    ASSERT_EQ(kQkThemeCount, 12u);
    for (size_t i = 0; i < kQkThemeCount; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_STREQ(kQkThemes[i].name, order[i]);
        EXPECT_EQ(qk_theme_find(order[i]), &kQkThemes[i]);
        EXPECT_EQ(kQkThemes[i].dark, i < 9);
    }
    EXPECT_EQ(qk_theme_find("dark"), nullptr);
    EXPECT_EQ(qk_theme_find(""), nullptr);
    EXPECT_EQ(qk_theme_find("NORD"), nullptr);
}

// The derived accents against the published table of results, all applied one after the other
// in one child (QUILLKIT_ROUNDED unset, so every theme lets the design through).
TEST(Themes, DesignForEveryTheme) {
    struct Expect {
        const char* name;
        const char* accent1;
        const char* accent2;
    };
    const Expect table[] = {
        {"github-dark", "#bc8cff", "#f778ba"},
        {"one-dark", "#c678dd", "#e06c75"},
        {"dracula", "#bd93f9", "#ff79c6"},
        {"monokai", "#ae81ff", "#f92672"},
        {"tokyo-night", "#bb9af7", "#f7768e"},
        {"catppuccin-mocha", "#89b4fa", "#f38ba8"},
        {"nord", "#81a1c1", "#b48ead"},
        {"solarized-dark", "#6c71c4", "#d33682"},
        {"gruvbox-dark", "#d3869b", "#ebdbb2"},
        {"github-light", "#8250df", "#bf3989"},
        {"catppuccin-latte", "#8839ef", "#ea76cb"},
        {"solarized-light", "#6c71c4", "#d33682"},
    };
    const ChildRun run = run_in_child([&table] {
        unsetenv("QUILLKIT_ROUNDED");
        for (const Expect& e : table) {
            const QkTheme* t = qk_theme_find(e.name);
            if (!t) continue;
            qk_apply_design(t);
            const xf::Design& d = xf::design_ref();
            // Apart from accents, backdrop and shadow, every value is the record's initial one.
            const xf::Design f;
            const bool rest_fixed =
                d.radius_factor_large == f.radius_factor_large &&
                d.radius_factor_small == f.radius_factor_small && d.aux_factor == f.aux_factor &&
                d.padding_factor == f.padding_factor && d.radius_base == f.radius_base &&
                std::memcmp(d.aux_metrics, f.aux_metrics, sizeof f.aux_metrics) == 0 &&
                d.card_border_width == f.card_border_width && d.shadow_dy == f.shadow_dy &&
                d.shadow_blur == f.shadow_blur && d.lighten == f.lighten && d.darken == f.darken;
            std::printf("%s %d %s %s %s %g %s\n", e.name, d.enabled, hex(d.accent1).c_str(),
                        hex(d.accent2).c_str(), hex(d.backdrop).c_str(), d.shadow_alpha,
                        rest_fixed ? "fixed" : "changed");
        }
    });
    size_t pos = 0;
    for (const Expect& e : table) {
        SCOPED_TRACE(e.name);
        const QkTheme* t = qk_theme_find(e.name);
        ASSERT_NE(t, nullptr);
        char want[160];
        std::snprintf(want, sizeof want, "%s 1 %s %s %s %g fixed", e.name, e.accent1, e.accent2,
                      hex(t->background).c_str(), t->dark ? 0.45 : 0.18);
        const size_t nl = run.out.find('\n', pos);
        EXPECT_EQ(run.out.substr(pos, nl - pos), want);
        pos = nl == std::string::npos ? nl : nl + 1;
    }
}

// Applying a github-dark design yields the record's initial values, switched on.
TEST(Themes, InitialDesignIsGithubDarkSwitchedOff) {
    const ChildRun run = run_in_child([] {
        const xf::Design before = xf::design_ref();
        qk_apply_design(qk_theme_find("github-dark"));
        const xf::Design& after = xf::design_ref();
        std::printf("%d %d %s %s %s %g\n", before.enabled, after.enabled,
                    hex(before.backdrop).c_str(),
                    hex(before.accent1) == hex(after.accent1) ? "same" : "differ",
                    hex(before.accent2) == hex(after.accent2) ? "same" : "differ",
                    before.shadow_alpha - after.shadow_alpha);
    });
    EXPECT_EQ(run.out, "0 1 #0d1117 same same 0\n");
}

// QUILLKIT_ROUNDED: only exactly "0" and "off" keep the design off, and the design counts as
// active only while the variable allows it (it is read again at every use).
TEST(Themes, RoundedSwitch) {
    struct Row {
        const char* value; // null: unset
        bool enabled;
    };
    const Row rows[] = {{nullptr, true}, {"0", false}, {"off", false}, {"OFF", true},
                        {"1", true},     {"", true},   {"no", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? std::string("'") + row.value + "'" : "unset");
        const ChildRun run = run_in_child([&row] {
            set_env("QUILLKIT_ROUNDED", row.value);
            qk_apply_design(qk_theme_find("nord"));
            const xf::Design& d = xf::design_ref();
            std::printf("%d %d %s %g|", d.enabled, xf::design_active(), hex(d.backdrop).c_str(),
                        d.shadow_alpha);
            setenv("QUILLKIT_ROUNDED", "off", 1);
            std::printf("%d", xf::design_active());
        });
        // Switched off, the record keeps every initial value, github-dark's backdrop included.
        const std::string on = row.enabled ? "1 1 #2e3440 0.45|0" : "0 0 #0d1117 0.45|0";
        EXPECT_EQ(run.out, on);
    }
}

TEST(Themes, NullThemeChangesNothing) {
    const ChildRun run = run_in_child([] {
        qk_apply_design(nullptr);
        std::printf("%d %s %p", xf::design_ref().enabled, hex(xf::design_ref().backdrop).c_str(),
                    static_cast<const void*>(qk_theme_active_ref()));
    });
    EXPECT_EQ(run.out, "0 #0d1117 (nil)");
}

} // namespace
