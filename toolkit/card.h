#pragma once
// Cards: anti-aliased rounded rectangles with a vertical gradient, a fading border and a
// soft drop shadow, rasterised in software, cached per parameter set and composited over
// what the drawable already shows.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "toolkit/style.h"

namespace xf {

// Everything that determines a card's pixels.
struct CardSpec {
    int32_t width = 0;
    int32_t height = 0;
    int32_t radius = 0;
    int32_t border_width = 0; // 0 or less: no border
    int32_t shadow_dy = 0;
    int32_t shadow_blur = 0; // below 1 counts as 1
    double shadow_alpha = 0; // 0 or less: no shadow
    Srgb top_rgb = {0, 0, 0};
    Srgb bottom_rgb = {0, 0, 0};
    Srgb border_rgb = {0, 0, 0};
    Srgb backdrop_rgb = {0, 0, 0}; // only the opaque variant paints it
};

// The cache key: exactly the fields of a CardSpec, all of them compared.
struct CardKey : CardSpec {
    CardKey() = default;
    explicit CardKey(const CardSpec& spec) : CardSpec(spec) {}
};
bool operator==(const CardKey& a, const CardKey& b);

struct CardKeyHash {
    size_t operator()(const CardKey& key) const;
};

struct CachedCard {
    std::vector<uint32_t> pixels; // rows top to bottom, 0xAARRGGBB
    int width = 0;                // card width + 2 * pad
    int height = 0;               // card height + 2 * pad
    int pad = 0;                  // margin around the card
};

using CardCache = std::unordered_map<CardKey, CachedCard, CardKeyHash>;
CardCache& card_cache();

// A cache holding more than this many entries is emptied before the next insertion.
constexpr size_t kCardCacheMax = 1024;

// Margin around the card: room for the shadow, or 2 without one.
int card_pad(const CardSpec& spec);

// The card with alpha, as cached; the card's corner lies at (pad, pad).
std::vector<uint32_t> render_card_rgba(const CardSpec& spec, int& out_width, int& out_height);
// The opaque variant composed over backdrop_rgb (alpha byte 0).
std::vector<uint32_t> render_card(const CardSpec& spec, int& out_width, int& out_height);

// The CardSpec draw_card uses for a w x h box: radius limited to half the shorter side, border
// and shadow from the design, shadow opacity scaled by alpha, backdrop from background or
// the design.
CardSpec card_spec(int w, int h, int radius, Srgb top, Srgb bottom, Srgb border, double alpha,
                   const Srgb* background);

// The cached image of a CardSpec, rasterised on a miss; counts hits and misses.
const CachedCard& cached_card(const CardSpec& spec);

// Draws a card over [x1, x2) x [y1, y2) of d with its shadow around it. alpha scales the
// design's shadow opacity; background (may be null) replaces the design's backdrop.
// False when the caller must draw the box another way.
bool draw_card(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2, int radius,
               Srgb top, Srgb bottom, Srgb border, double alpha, const Srgb* background);

} // namespace xf
