// Styles: registration on a real X server (colours and fonts through the caches, the font
// fallbacks and their failure message) and the lookup fallbacks of resolve.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/in_child.h"
#include "support/keep_server.h"
#include "support/own_xvfb.h"
#include "toolkit/style.h"
#include "toolkit/xf_state.h"

namespace {

TEST(StyleResolve, EmptyManagerGivesTheBuiltInDefault) {
    SStyle_Manager m;
    m.default_index = 3;
    const SStyle s = m.resolve("default");
    EXPECT_EQ(s.bg, 0u);
    EXPECT_EQ(s.bg_pressed, 0u);
    EXPECT_EQ(s.border, 0u);
    EXPECT_EQ(s.fg, 0u);
    EXPECT_FALSE(s.has_rgb);
    EXPECT_EQ(s.radius, 0);
    EXPECT_EQ(s.border_width, 1);
    EXPECT_EQ(s.font, nullptr);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(m.default_index, 3);
}

// Styles are told apart by their radius, which the rows use as an identity.
TEST(StyleResolve, Fallbacks) {
    struct Row {
        const char* what;
        std::vector<std::string> names; // style i gets radius i
        int default_index;
        std::string query;
        int radius;      // of the style returned
        int index_after; // default_index afterwards
    };
    const Row rows[] = {
        {"exact match", {"a", "b"}, 0, "b", 1, 0},
        {"first of two equal names", {"x", "x"}, 1, "x", 0, 1},
        {"empty name takes the fallback", {"", "a", "b"}, 2, "", 2, 2},
        {"unknown name takes the fallback", {"a", "b"}, 1, "c", 1, 1},
        {"index too large is repaired", {"a", "b"}, 5, "c", 0, 0},
        {"index negative is repaired", {"a", "b"}, -1, "", 0, 0},
        {"match leaves a bad index alone", {"a", "b"}, 7, "b", 1, 7},
        {"names compare byte for byte", {"a", "A"}, 1, std::string("a\0", 2), 1, 1},
        {"case matters", {"a", "b"}, 1, "B", 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SStyle_Manager m;
        for (size_t i = 0; i < row.names.size(); ++i) {
            SStyle s;
            s.name = row.names[i];
            s.radius = static_cast<int>(i);
            m.styles.push_back(s);
        }
        m.default_index = row.default_index;
        const SStyle got = m.resolve(row.query);
        EXPECT_EQ(got.radius, row.radius);
        EXPECT_EQ(got.name, row.names[row.radius]);
        EXPECT_EQ(m.default_index, row.index_after);
    }
}

TEST(StyleRegister, ColoursAndFontComeFromTheCaches) {
    const ChildRun run = run_in_child([] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        const int scr = DefaultScreen(d);
        SStyle_Manager m{{}, d, DefaultRootWindow(d), scr, DefaultGC(d, scr), 0};
        m.add_style_ex("default", {10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {250, 251, 252}, 6, 2,
                       "fixed");
        m.add_style_ex("odd font", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0, 1,
                       "-hs-no-such-font-*");
        m.add_style_ex("no font", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0, 1, "");
        XFontStruct* fixed = xf::load_font_cached(d, "fixed");
        const SStyle s = m.resolve("default");
        const bool pixels = s.bg == xf::alloc_color_cached(d, scr, 10, 20, 30) &&
                            s.bg_pressed == xf::alloc_color_cached(d, scr, 40, 50, 60) &&
                            s.border == xf::alloc_color_cached(d, scr, 70, 80, 90) &&
                            s.fg == xf::alloc_color_cached(d, scr, 250, 251, 252);
        std::printf("styles %zu pixels %d rgb %d,%d,%d %d,%d,%d has_rgb %d radius %d width %d|",
                    m.styles.size(), pixels, s.bg_rgb.r, s.bg_pressed_rgb.g, s.border_rgb.b,
                    s.fg_rgb.r, s.fg_rgb.g, s.fg_rgb.b, s.has_rgb, s.radius, s.border_width);
        // Without its own font a style falls back to "fixed", silently.
        std::printf("fonts %d %d %d", s.font == fixed, m.resolve("odd font").font == fixed,
                    m.resolve("no font").font == fixed);
    });
    EXPECT_EQ(run.out, "styles 3 pixels 1 rgb 10,50,90 250,251,252 has_rgb 1 radius 6 width 2|"
                       "fonts 1 1 1");
}

// A private server whose font path is replaced by a directory that serves only what the row
// wants: nothing at all, or one misc font under the name "helvetica".
TEST(StyleRegister, FontFallbacksAndFailureMessage) {
    OwnXvfb server("320x200x24");
    ASSERT_FALSE(server.display().empty());
    char dir_template[] = "/tmp/hs-fonts.XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string misc = "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz";

    struct Row {
        const char* what;
        bool helvetica; // the directory serves "helvetica"
        const char* font_name;
        std::string out;
    };
    const Row rows[] = {
        {"nothing loads, empty name", false, "",
         "stderr <hangscope: Failed to load any font (tried: fixed, helvetica)\n> styles 0 font "
         "0/2"},
        {"nothing loads, named font", false, "-hs-no-such-font-*",
         "stderr <hangscope: Failed to load any font (tried: -hs-no-such-font-*, fixed, "
         "helvetica)\n> styles 0 font 0/3"},
        {"helvetica is the last resort", true, "-hs-no-such-font-*",
         "stderr <> styles 1 font 0/3 6x13"},
    };
    const char* xlfd = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";
    std::vector<std::string> made; // files and directories to remove, innermost first
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A directory of its own per row: the server keeps what it has read of a path.
        const std::string sub = dir + "/" + std::to_string(made.size());
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        auto write = [&made](const std::string& path, const std::string& text) {
            FILE* f = std::fopen(path.c_str(), "w");
            if (!f) return;
            std::fputs(text.c_str(), f);
            std::fclose(f);
            made.push_back(path);
        };
        if (row.helvetica) {
            // A copy: the server does not load this font through a symbolic link.
            std::ifstream in(misc, std::ios::binary);
            std::ofstream(sub + "/h.pcf.gz", std::ios::binary) << in.rdbuf();
            made.push_back(sub + "/h.pcf.gz");
            write(sub + "/fonts.dir", std::string("1\nh.pcf.gz ") + xlfd + "\n");
            write(sub + "/fonts.alias", std::string("helvetica ") + xlfd + "\n");
        } else {
            write(sub + "/fonts.dir", "0\n");
        }
        made.push_back(sub);

        const ChildRun run = run_in_child([&] {
            Display* d = XOpenDisplay(server.display().c_str());
            if (!d) return;
            char* path[] = {const_cast<char*>(sub.c_str())};
            XSetFontPath(d, path, 1);
            XSync(d, False);
            const int scr = DefaultScreen(d);
            SStyle_Manager m{{}, d, DefaultRootWindow(d), scr, DefaultGC(d, scr), 0};
            // Standard error into a file of its own: the message belongs there, not among
            // the report on standard output.
            FILE* err = std::tmpfile();
            if (!err || dup2(fileno(err), 2) < 0) return;
            xf::program_name() = "hangscope";
            m.add_style_ex("default", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 1,
                           row.font_name);
            std::fflush(stderr);
            char said[512] = "";
            std::rewind(err);
            said[std::fread(said, 1, sizeof said - 1, err)] = '\0';
            std::printf("stderr <%s> ", said);
            std::printf("styles %zu font %d/%d", m.styles.size(), xf::font_cache_hits(),
                        xf::font_cache_misses());
            if (!m.styles.empty() && m.styles[0].font)
                std::printf(" %dx%d", m.styles[0].font->max_bounds.width,
                            m.styles[0].font->ascent + m.styles[0].font->descent);
        });
        EXPECT_EQ(run.out, row.out);
    }
    for (const std::string& path : made)
        remove(path.c_str());
    rmdir(dir.c_str());
}

} // namespace
