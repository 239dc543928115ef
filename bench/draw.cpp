// Card drawing against its floor, on a real X server (run it under scripts/xvfb.sh with).
// For the Refresh button (160 x 34) and a 920 x 430 box, design on: a cold card (rasterise,
// read back, blend, put), a warm one (cache hit: read back, blend, put), and the floor, an
// XGetImage plus an XPutImage of the same rectangle without the card. Prints the ratios and
// the cache misses of a steady-state redraw of the three widgets.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/card.h"
#include "toolkit/design.h"
#include "toolkit/label.h"
#include "toolkit/list_view.h"
#include "toolkit/polished.h"
#include "toolkit/style.h"
#include "toolkit/xf_state.h"

namespace {

Display* g_display = nullptr;
Window g_window = 0;
GC g_gc = nullptr;

struct Box {
    const char* name;
    int w, h, radius;
};
const Box kBoxes[] = {{"button 160x34", 160, 34, 8}, {"box 920x430", 920, 430, 18}};
constexpr int kX = 40, kY = 40;
constexpr Srgb kTop = {38, 44, 54}, kBottom = {21, 26, 33}, kBorder = {48, 54, 61};

bool open_window() {
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return false;
    const int screen = DefaultScreen(g_display);
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = 0x0d1117;
    g_window =
        XCreateWindow(g_display, RootWindow(g_display, screen), 0, 0, 1040, 560, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(g_display, g_window);
    g_gc = XCreateGC(g_display, g_window, 0, nullptr);
    XSync(g_display, False);
    xf::design_ref().enabled = true;
    return true;
}

bool draw(const Box& b) {
    return xf::draw_card(g_display, g_window, g_gc, kX, kY, kX + b.w, kY + b.h, b.radius, kTop,
                         kBottom, kBorder, 1.0, nullptr);
}

// The floor: read back and put again the rectangle the card's image covers.
bool floor_once(const Box& b) {
    const int pad =
        xf::card_pad(xf::card_spec(b.w, b.h, b.radius, kTop, kBottom, kBorder, 1.0, nullptr));
    const int w = b.w + 2 * pad, h = b.h + 2 * pad;
    XImage* im = XGetImage(g_display, g_window, kX - pad, kY - pad, w, h, AllPlanes, ZPixmap);
    if (!im) return false;
    XPutImage(g_display, g_window, g_gc, im, 0, 0, kX - pad, kY - pad, w, h);
    XDestroyImage(im);
    return true;
}

// The request draw_card adds only when the card's image does not lie wholly inside the
// drawable and must be clipped to it: the drawable's geometry.
void geometry_once() {
    Window root;
    int x, y;
    unsigned int w, h, border, depth;
    XGetGeometry(g_display, g_window, &root, &x, &y, &w, &h, &border, &depth);
}

void BM_floor(benchmark::State& state) {
    const Box& b = kBoxes[state.range(0)];
    for (auto _ : state) {
        if (!floor_once(b)) state.SkipWithError("XGetImage failed");
        XSync(g_display, False);
    }
    state.SetLabel(b.name);
}

void BM_warm_card(benchmark::State& state) {
    const Box& b = kBoxes[state.range(0)];
    draw(b);
    for (auto _ : state) {
        if (!draw(b)) state.SkipWithError("draw_card failed");
        XSync(g_display, False);
    }
    state.SetLabel(b.name);
}

void BM_cold_card(benchmark::State& state) {
    const Box& b = kBoxes[state.range(0)];
    for (auto _ : state) {
        xf::card_cache().clear();
        if (!draw(b)) state.SkipWithError("draw_card failed");
        XSync(g_display, False);
    }
    state.SetLabel(b.name);
}

BENCHMARK(BM_floor)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_warm_card)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cold_card)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Median microseconds of each variant, the variants taking turns round after round so that
// the load of a shared machine falls on all of them alike.
std::vector<double> paired_medians(const std::vector<std::function<void()>>& variants, int rounds) {
    std::vector<std::vector<double>> us(variants.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t v = 0; v < variants.size(); ++v) {
            const auto t0 = std::chrono::steady_clock::now();
            variants[v]();
            XSync(g_display, False);
            us[v].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& u : us) {
        std::nth_element(u.begin(), u.begin() + u.size() / 2, u.end());
        medians.push_back(u[u.size() / 2]);
    }
    return medians;
}

void print_ratios(int i) {
    const Box& b = kBoxes[i];
    draw(b);
    const std::vector<double> m = paired_medians({[&] { floor_once(b); },
                                                  [&] {
                                                      geometry_once();
                                                      floor_once(b);
                                                  },
                                                  [&] { draw(b); },
                                                  [&] {
                                                      xf::card_cache().clear();
                                                      draw(b);
                                                  }},
                                                 i == 0 ? 2000 : 150);
    const double floor = m[0], geo_floor = m[1], warm = m[2], cold = m[3];
    std::printf(
        "%-14s floor %7.1f us | warm %7.1f us = %.2fx floor (target <= 1.3x); "
        "floor + XGetGeometry %7.1f us, warm = %.2fx of it | cold %7.1f us = %.2fx floor%s\n",
        b.name, floor, warm, warm / floor, geo_floor, warm / geo_floor, cold, cold / floor,
        i == 1 ? " (target <= 3x)" : "");
}

// Misses of the font, colour, text-width and card caches over frames 2 to 11 of a redraw
// of a label, a button and a list view.
void steady_redraw() {
    const int screen = DefaultScreen(g_display);
    SStyle_Manager styles;
    styles.display = g_display;
    styles.window = g_window;
    styles.screen = screen;
    styles.gc = g_gc;
    styles.add_style_ex("default", {22, 27, 34}, {31, 111, 235}, {48, 54, 61}, {230, 237, 243}, 6,
                        1, "fixed");
    GtkLabel label(g_display, screen, g_window, g_gc, &styles, 10, 10, 600, 26);
    label.text = "2 processes in state D";
    GtkButton button(g_display, screen, g_window, g_gc, &styles, 10, 44, 160, 34);
    button.text = "Refresh";
    TListView list(g_display, screen, g_window, g_gc, &styles, 10, 90, 920, 430);
    auto frame = [&] {
        label.draw();
        button.draw();
        list.draw();
        XSync(g_display, False);
    };
    frame();
    const int f = xf::font_cache_misses(), c = xf::color_cache_misses(),
              t = xf::text_cache_misses(), k = xf::cache_misses();
    for (int i = 0; i < 10; ++i)
        frame();
    std::printf("steady redraw, 10 frames after the first: font misses +%d, colour misses +%d, "
                "text-width misses +%d, card misses +%d (target: all +0)\n",
                xf::font_cache_misses() - f, xf::color_cache_misses() - c,
                xf::text_cache_misses() - t, xf::cache_misses() - k);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!open_window()) {
        std::fprintf(stderr, "bench draw: cannot open display\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nmedians of interleaved rounds, design on:\n");
    print_ratios(0);
    print_ratios(1);
    steady_redraw();
    benchmark::Shutdown();
    return 0;
}
