// The drawing cases on the Win32 layer, pixel for pixel against what libX11 drew for the same
// calls on the tests' X server (draw_reference.txt, written beside this program before it runs).
#include "x11_win32/layer_fixture.h" // GoogleTest before the X headers' macros

#include "x11_win32/beside_self.h"
#include "x11_win32/draw_cases.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

// The reference file: a case's name, then its 40 rows.
std::map<std::string, std::vector<std::string>> read_reference() {
    std::map<std::string, std::vector<std::string>> pictures;
    std::wstring wide = beside_self(L"draw_reference.txt");
    std::ifstream in(std::string(wide.begin(), wide.end()));
    std::string name;
    while (std::getline(in, name)) {
        std::vector<std::string>& rows = pictures[name];
        for (std::string row; int(rows.size()) < draw_cases::kSize && std::getline(in, row);)
            rows.push_back(row);
    }
    return pictures;
}

// The rows that differ, the layer's beside libX11's, and how many pixels differ.
std::string difference(const std::vector<std::string>& layer, const std::vector<std::string>& x11,
                       int& pixels) {
    std::ostringstream out;
    out << "row  layer" << std::string(draw_cases::kSize - 4, ' ') << "libX11\n";
    pixels = 0;
    for (size_t y = 0; y < layer.size(); ++y) {
        const std::string reference = y < x11.size() ? x11[y] : std::string();
        if (layer[y] == reference) continue;
        for (size_t x = 0; x < layer[y].size(); ++x)
            pixels += x >= reference.size() || layer[y][x] != reference[x];
        out << (y < 10 ? " " : "") << y << "   " << layer[y] << "  " << reference << '\n';
    }
    return out.str();
}

using DrawParity = LayerTest;

TEST_F(DrawParity, EveryCaseDrawsWhatLibX11Draws) {
    const auto reference = read_reference();
    ASSERT_EQ(reference.size(), draw_cases::cases().size())
        << "draw_reference.txt does not hold every case (the reference program runs first)";
    const Pixmap p = XCreatePixmap(dpy, 1, draw_cases::kSize, draw_cases::kSize, 32);
    ASSERT_NE(p, 0u);
    for (const draw_cases::Case& c : draw_cases::cases()) {
        SCOPED_TRACE(c.name);
        const auto expected = reference.find(c.name);
        ASSERT_NE(expected, reference.end()) << "no reference picture";
        draw_cases::run(dpy, p, c);
        const std::vector<std::string> drawn =
            draw_cases::picture([&](int x, int y) { return (unsigned long)pixel(p, x, y); });
        int pixels = 0;
        const std::string rows = difference(drawn, expected->second, pixels);
        EXPECT_EQ(pixels, 0) << rows;
    }
}

} // namespace
