#include "toolkit/card.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolkit/backdrop.h"
#include "toolkit/card_pixmap.h"
#include "toolkit/design.h"
#include "toolkit/x_error.h"
#include "toolkit/xf_state.h"

namespace xf {
namespace {

double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

int mix(int from, int to, double t) {
    return static_cast<int>(std::lround(from + (to - from) * t));
}

Srgb mix(Srgb from, Srgb to, double t) {
    return {mix(from.r, to.r, t), mix(from.g, to.g, t), mix(from.b, to.b, t)};
}

uint32_t pack(int a, Srgb c) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(c.r) << 16 |
           static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
}

// Signed distance from the pixel centre to the rounded edge; negative inside.
double edge_distance(int x, int y, int w, int h, int r) {
    const double px = std::fabs(x + 0.5 - w / 2.0) - (w / 2.0 - r);
    const double py = std::fabs(y + 0.5 - h / 2.0) - (h / 2.0 - r);
    const double mx = std::max(px, 0.0), my = std::max(py, 0.0);
    return std::sqrt(mx * mx + my * my) + std::min(std::max(px, py), 0.0) - r;
}

// One pixel as both variants see it: the colour after the border step, the card's own
// coverage and the shadow's coverage under it. interior: the distance was not needed.
struct CardPixel {
    bool interior;
    Srgb c;
    double cov;
    double sa;
};

// Walks every image pixel of the card and hands it to emit(index, pixel).
template <class Emit> void rasterise(const CardSpec& s, int pad, int iw, int ih, Emit emit) {
    const int W = s.width, H = s.height, R = s.radius, B = s.border_width;
    const double blur = std::max(s.shadow_blur, 1);
    for (int j = 0; j < ih; ++j) {
        const int y = j - pad;
        const double t = H > 1 ? clamp01(static_cast<double>(y) / (H - 1)) : 0.0;
        const Srgb row = mix(s.top_rgb, s.bottom_rgb, t);
        const bool interior_row = B < y && y < H - B - 1;
        for (int i = 0; i < iw; ++i) {
            const int x = i - pad;
            const size_t index = static_cast<size_t>(j) * iw + i;
            if (interior_row && R < x && x < W - R - 1 && B < x && x < W - B - 1) {
                emit(index, CardPixel{true, row, 1.0, 0.0});
                continue;
            }
            const double d = edge_distance(x, y, W, H, R);
            double sa = 0;
            if (s.shadow_alpha > 0) {
                const double ds = edge_distance(x, y - s.shadow_dy, W, H, R);
                const double v = clamp01(0.5 - ds / blur);
                sa = s.shadow_alpha * v * v * (3 - 2 * v);
            }
            const double cov = clamp01(0.5 - d);
            Srgb c = row;
            if (cov > 0 && B > 0 && d > -B) c = mix(c, s.border_rgb, clamp01((d + B) / B));
            emit(index, CardPixel{false, c, cov, sa});
        }
    }
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// floor(x / 255) of two 16-bit lanes at once; exact for every x up to 255 * 255.
uint32_t div255_lanes(uint32_t x) {
    return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// (s_c * a + bg_c * (255 - a)) / 255 for each channel, red and blue side by side; at a = 255
// it is the card and at a = 0 the background, so no value of a needs a case of its own.
uint32_t blend_pixel(uint32_t s, uint32_t bg) {
    const uint32_t a = s >> 24, na = 255 - a;
    const uint32_t rb = (s & 0xFF00FFu) * a + (bg & 0xFF00FFu) * na;
    const uint32_t g = ((s >> 8) & 0xFFu) * a + ((bg >> 8) & 0xFFu) * na;
    return div255_lanes(rb) | div255_lanes(g) << 8;
}

// One card pixel over the background, which is read only where it shows.
template <class Background> uint32_t over(uint32_t s, Background background) {
    return s >> 24 == 255 ? s & 0xFFFFFF : blend_pixel(s, background());
}

#if defined(__SSE2__)
// blend_pixel of four pixels, every channel in a 16-bit lane of its own.
__m128i blend4(__m128i s, __m128i bg) {
    const __m128i zero = _mm_setzero_si128();
    auto half = [](__m128i s16, __m128i bg16) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
        const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), a);
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(bg16, na));
        const __m128i q = _mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8));
        return _mm_srli_epi16(q, 8); // floor(x / 255), as in div255_lanes
    };
    const __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(bg, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(bg, zero));
    return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}
#endif

// One row of card pixels over background words read directly. dst may be line itself: each
// word is read before it is written.
void blend_row(const uint32_t* src, const unsigned char* line, uint32_t* dst, int w) {
    int c = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; c + 4 <= w; c += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
        __m128i out;
        // The inside of a card is opaque: four such pixels need no background.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF)
            out = _mm_andnot_si128(alpha, s);
        else
            out = blend4(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * c)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), out);
    }
#endif
    for (; c < w; ++c)
        dst[c] = over(src[c], [&] { return le32(line + 4 * c); });
}

// Card pixels over the read-back image into out (w words a row). out may be the image's own
// buffer when its rows are packed 32-bit words.
void blend(const CachedCard& card, int sx, int sy, XImage* bg, int w, int h, uint32_t* out) {
    const bool direct = bg->bits_per_pixel == 32 && bg->byte_order == LSBFirst;
    for (int r = 0; r < h; ++r) {
        const uint32_t* src = card.pixels.data() + static_cast<size_t>(sy + r) * card.width + sx;
        uint32_t* dst = out + static_cast<size_t>(r) * w;
        const unsigned char* line = reinterpret_cast<const unsigned char*>(bg->data) +
                                    static_cast<size_t>(r) * bg->bytes_per_line;
        if (direct) {
            blend_row(src, line, dst, w);
            continue;
        }
        for (int c = 0; c < w; ++c) // any other layout
            dst[c] = over(src[c], [&] { return static_cast<uint32_t>(XGetPixel(bg, c, r)); });
    }
}

// The part of a card's image that paints anything: the pixels with some alpha.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
Box painted_box(const CachedCard& card) {
    int x0 = card.width, y0 = card.height, x1 = -1, y1 = -1;
    for (int r = 0; r < card.height; ++r) {
        const uint32_t* row = card.pixels.data() + static_cast<size_t>(r) * card.width;
        for (int c = 0; c < card.width; ++c) {
            if ((row[c] >> 24) == 0) continue;
            x0 = std::min(x0, c);
            x1 = std::max(x1, c);
            y0 = std::min(y0, r);
            y1 = std::max(y1, r);
        }
    }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

enum class Known { drawn, failed, unknown };

// The card with its image's corner at (ox, oy), composed over what the backdrop knows d shows
// and copied from a server-side pixmap; unknown when a pixel under it is not known.
Known draw_over_known(Display* display, Drawable d, const CachedCard& card, int ox, int oy) {
    const Box box = painted_box(card);
    const Backdrop& b = backdrop();
    const int x0 = std::max(ox + box.x, 0), y0 = std::max(oy + box.y, 0);
    const int x1 = std::min(ox + box.x + box.w, b.width);
    const int y1 = std::min(oy + box.y + box.h, b.height);
    if (box.w == 0 || x1 <= x0 || y1 <= y0) return Known::drawn;
    const int w = x1 - x0, h = y1 - y0;
    std::vector<uint32_t> pixels;
    if (!backdrop_read(d, x0, y0, w, h, pixels)) return Known::unknown;
    for (int r = 0; r < h; ++r) {
        uint32_t* line = pixels.data() + static_cast<size_t>(r) * w;
        const uint32_t* src =
            card.pixels.data() + static_cast<size_t>(y0 - oy + r) * card.width + (x0 - ox);
        blend_row(src, reinterpret_cast<const unsigned char*>(line), line, w);
    }
    if (!put_composed(display, d, x0, y0, w, h, pixels)) return Known::failed;
    backdrop_write(d, x0, y0, w, h, pixels.data());
    return Known::drawn;
}
} // namespace

bool operator==(const CardKey& a, const CardKey& b) {
    auto same = [](Srgb p, Srgb q) { return p.r == q.r && p.g == q.g && p.b == q.b; };
    return a.width == b.width && a.height == b.height && a.radius == b.radius &&
           a.border_width == b.border_width && a.shadow_dy == b.shadow_dy &&
           a.shadow_blur == b.shadow_blur && a.shadow_alpha == b.shadow_alpha &&
           same(a.top_rgb, b.top_rgb) && same(a.bottom_rgb, b.bottom_rgb) &&
           same(a.border_rgb, b.border_rgb) && same(a.backdrop_rgb, b.backdrop_rgb);
}

size_t CardKeyHash::operator()(const CardKey& k) const {
    uint64_t h = 1469598103934665603ull;
    auto step = [&h](uint64_t x) { h = (h ^ x) * 1099511628211ull; };
    for (int32_t v : {k.width, k.height, k.radius, k.border_width, k.shadow_dy, k.shadow_blur})
        step(static_cast<uint64_t>(static_cast<int64_t>(v)));
    step(k.shadow_alpha == 0.0 ? 0 : static_cast<uint64_t>(std::hash<double>{}(k.shadow_alpha)));
    for (Srgb c : {k.top_rgb, k.bottom_rgb, k.border_rgb, k.backdrop_rgb}) {
        const uint32_t packed = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
                                static_cast<uint32_t>(c.b);
        step(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(packed))));
    }
    return static_cast<size_t>(h);
}

CardCache& card_cache() {
    static CardCache cache;
    return cache;
}

int card_pad(const CardSpec& spec) {
    return spec.shadow_alpha > 0 ? std::abs(spec.shadow_dy) + spec.shadow_blur + 2 : 2;
}

std::vector<uint32_t> render_card_rgba(const CardSpec& spec, int& out_width, int& out_height) {
    const int pad = card_pad(spec);
    out_width = spec.width + 2 * pad;
    out_height = spec.height + 2 * pad;
    std::vector<uint32_t> pixels(static_cast<size_t>(out_width) * out_height, 0);
    rasterise(spec, pad, out_width, out_height, [&pixels](size_t i, const CardPixel& p) {
        if (p.interior) {
            pixels[i] = pack(255, p.c);
        } else if (p.cov == 0) {
            if (p.sa > 0) pixels[i] = pack(static_cast<int>(std::lround(255 * p.sa)), {0, 0, 0});
        } else {
            // Premultiplied by coverage over the combined alpha, so that compositing gives
            // the card over a black shadow over the background.
            const double a = p.cov + p.sa * (1 - p.cov);
            const Srgb c = mix({0, 0, 0}, p.c, p.cov / a);
            pixels[i] = pack(static_cast<int>(std::lround(255 * a)), c);
        }
    });
    return pixels;
}

std::vector<uint32_t> render_card(const CardSpec& spec, int& out_width, int& out_height) {
    const int pad = card_pad(spec);
    out_width = spec.width + 2 * pad;
    out_height = spec.height + 2 * pad;
    std::vector<uint32_t> pixels(static_cast<size_t>(out_width) * out_height, 0);
    const Srgb bg = spec.backdrop_rgb;
    rasterise(spec, pad, out_width, out_height, [&pixels, bg](size_t i, const CardPixel& p) {
        if (p.interior) {
            pixels[i] = pack(0, p.c);
            return;
        }
        const Srgb base = mix(bg, {0, 0, 0}, p.sa); // the backdrop darkened by the shadow
        pixels[i] = pack(0, p.cov == 0 ? base : mix(base, p.c, p.cov));
    });
    return pixels;
}

CardSpec card_spec(int w, int h, int radius, Srgb top, Srgb bottom, Srgb border, double alpha,
                   const Srgb* background) {
    const Design& design = design_ref();
    CardSpec spec;
    spec.width = w;
    spec.height = h;
    spec.radius = std::min(radius, std::min(w, h) / 2);
    spec.border_width = design.card_border_width;
    spec.shadow_dy = design.shadow_dy;
    spec.shadow_blur = design.shadow_blur;
    spec.shadow_alpha = alpha * design.shadow_alpha;
    spec.top_rgb = top;
    spec.bottom_rgb = bottom;
    spec.border_rgb = border;
    spec.backdrop_rgb = background ? *background : design.backdrop;
    return spec;
}

const CachedCard& cached_card(const CardSpec& spec) {
    CardCache& cache = card_cache();
    const CardKey key(spec);
    auto it = cache.find(key);
    if (it != cache.end()) {
        ++cache_hits();
        return it->second;
    }
    ++cache_misses();
    CachedCard card;
    card.pad = card_pad(spec);
    card.pixels = render_card_rgba(spec, card.width, card.height);
    if (cache.size() > kCardCacheMax) cache.clear();
    return cache.emplace(key, std::move(card)).first->second;
}

bool draw_card(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2, int radius,
               Srgb top, Srgb bottom, Srgb border, double alpha, const Srgb* background) {
    const int w = x2 - x1, h = y2 - y1;
    if (h <= 2 || w <= 2) return false;
    const int screen = DefaultScreen(display);
    if (DefaultVisual(display, screen)->c_class != TrueColor || DefaultDepth(display, screen) < 24)
        return false;

    const CardSpec spec = card_spec(w, h, radius, top, bottom, border, alpha, background);
    const CachedCard& card = cached_card(spec);
    const int ox = x1 - card.pad, oy = y1 - card.pad;
    if (backdrop_tracks(display, d)) {
        const Known known = draw_over_known(display, d, card, ox, oy);
        if (known != Known::unknown) return known == Known::drawn;
    }

    // A window that cannot be read back (not viewable, partly off screen) raises an X
    // error: it must fail this call, not end the process.
    trap_x_errors();
    // The read-back comes first: it succeeds only for a rectangle wholly inside the drawable,
    // which then needs no clipping, so the drawable's size (a round trip of its own) is
    // asked only when the read fails.
    int cx0 = ox, cy0 = oy, cw = card.width, ch = card.height;
    XImage* bg = nullptr;
    if (ox >= 0 && oy >= 0) bg = XGetImage(display, d, ox, oy, cw, ch, AllPlanes, ZPixmap);
    if (!bg) {
        Window root;
        int gx, gy;
        unsigned int gw, gh, gb, gd;
        if (!XGetGeometry(display, d, &root, &gx, &gy, &gw, &gh, &gb, &gd)) return false;
        cx0 = std::max(ox, 0);
        cy0 = std::max(oy, 0);
        const int cx1 = std::min(ox + card.width, static_cast<int>(gw));
        const int cy1 = std::min(oy + card.height, static_cast<int>(gh));
        if (cx1 <= cx0 || cy1 <= cy0) return true;
        cw = cx1 - cx0;
        ch = cy1 - cy0;
        bg = XGetImage(display, d, cx0, cy0, cw, ch, AllPlanes, ZPixmap);
    }
    if (!bg) {
        int iw = 0, ih = 0;
        const std::vector<uint32_t> opaque = render_card(spec, iw, ih);
        if (!put_pixels(display, d, gc, opaque.data(), iw, ih, ox, oy)) return false;
        backdrop_write(d, ox, oy, iw, ih, opaque.data());
        return true;
    }
    // Blend in place when the read image already has the layout of the one we put.
    const bool in_place =
        bg->bits_per_pixel == 32 && bg->byte_order == LSBFirst && bg->bytes_per_line == 4 * cw;
    std::unique_ptr<uint32_t[]> own;
    uint32_t* out = reinterpret_cast<uint32_t*>(bg->data);
    if (!in_place) {
        own.reset(new uint32_t[static_cast<size_t>(cw) * ch]);
        out = own.get();
    }
    blend(card, cx0 - ox, cy0 - oy, bg, cw, ch, out);
    const bool put = put_pixels(display, d, gc, out, cw, ch, cx0, cy0);
    if (put) backdrop_write(d, cx0, cy0, cw, ch, out);
    XDestroyImage(bg);
    return put;
}

} // namespace xf
