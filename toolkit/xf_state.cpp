#include "toolkit/xf_state.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace xf {

static int render_mode_from_env() {
    const char* v = std::getenv("QUILLKIT_RENDER_MODE");
    if (v && std::strcmp(v, "immediate") == 0) return kRenderImmediate;
    if (v && std::strcmp(v, "dirty") == 0) return kRenderDirty;
    return kRenderRetained;
}

int& render_mode_state() {
    static int mode = render_mode_from_env(); // thread-safe one-time initialisation
    return mode;
}

RetainedScene& retained_scene() {
    static RetainedScene scene;
    return scene;
}

bool& prerender_state() {
    static bool prerender = false;
    return prerender;
}

std::string& program_name() {
    static std::string name;
    return name;
}

int& no_cache() {
    static int state = -1;
    return state;
}

bool caches_bypassed() {
    int& state = no_cache();
    if (state == -1) {
        const char* v = std::getenv("QUILLKIT_NO_CACHE");
        state = (v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "on") == 0)) ? 1 : 0;
    }
    return state == 1;
}

std::map<FontKey, XFontStruct*>& font_cache() {
    static std::map<FontKey, XFontStruct*> cache;
    return cache;
}

#define XF_COUNTER(fn)                                                                             \
    int& fn() {                                                                                    \
        static int n = 0;                                                                          \
        return n;                                                                                  \
    }
XF_COUNTER(cache_hits)
XF_COUNTER(cache_misses)
XF_COUNTER(font_cache_hits)
XF_COUNTER(font_cache_misses)
XF_COUNTER(text_cache_hits)
XF_COUNTER(text_cache_misses)
XF_COUNTER(color_cache_hits)
XF_COUNTER(color_cache_misses)
#undef XF_COUNTER

XFontStruct* load_font_cached(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool cached = !caches_bypassed();
    if (cached) {
        auto it = font_cache().find(FontKey(display, name));
        if (it != font_cache().end()) {
            ++font_cache_hits();
            return it->second;
        }
    }
    ++font_cache_misses();
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    // Failures are not stored: a missing font is asked for again next time.
    if (font && cached) font_cache()[FontKey(display, name)] = font;
    return font;
}

namespace {

// One channel as the server resolves it on a TrueColor visual: the value cut to the visual's
// bits per RGB value, then the nearest of the evenly spaced levels of the mask's width (the
// first of two equally near), each level itself cut the same way.
unsigned long channel_pixel(unsigned short value, unsigned long mask, int bits_per_rgb) {
    if (mask == 0) return 0;
    int offset = 0;
    while (!((mask >> offset) & 1))
        ++offset;
    const unsigned long levels = mask >> offset; // 2^n - 1
    const int shift = 16 - bits_per_rgb;
    const unsigned long lim = (1ul << bits_per_rgb) - 1;
    auto resolve = [&](unsigned long v) { return ((v >> shift) * 65535) / lim; };
    const unsigned long want = resolve(value);
    unsigned long best = 0, best_distance = ~0ul;
    // The nearest level lies next to the value's place among them.
    const unsigned long guess = (want * levels) / 65535;
    for (unsigned long i = guess > 0 ? guess - 1 : 0; i <= levels && i <= guess + 2; ++i) {
        const unsigned long level = resolve((i * 65535) / levels);
        const unsigned long distance = level > want ? level - want : want - level;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best << offset;
}

} // namespace

bool true_color_pixel(Display* display, int screen, unsigned short red, unsigned short green,
                      unsigned short blue, unsigned long& pixel) {
    const Visual* visual = DefaultVisual(display, screen);
    if (!visual || visual->c_class != TrueColor || visual->bits_per_rgb < 1 ||
        visual->bits_per_rgb > 16)
        return false;
    const int bits = visual->bits_per_rgb;
    pixel = channel_pixel(red, visual->red_mask, bits) |
            channel_pixel(green, visual->green_mask, bits) |
            channel_pixel(blue, visual->blue_mask, bits);
    return true;
}

unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b) {
    using ColorKey = std::tuple<Display*, int, uint32_t>;
    static std::map<ColorKey, unsigned long> cache;
    const uint32_t packed =
        (uint32_t(r) & 0xff) << 16 | (uint32_t(g) & 0xff) << 8 | (uint32_t(b) & 0xff);
    const ColorKey key(display, screen, packed);
    const bool cached = !caches_bypassed();
    if (cached) {
        auto it = cache.find(key);
        if (it != cache.end()) {
            ++color_cache_hits();
            return it->second;
        }
    }
    ++color_cache_misses();
    XColor color{};
    // Widened by 256, not 257: 255 asks for 65280.
    color.red = static_cast<unsigned short>((unsigned(r) << 8) & 65535);
    color.green = static_cast<unsigned short>((unsigned(g) << 8) & 65535);
    color.blue = static_cast<unsigned short>((unsigned(b) << 8) & 65535);
    color.flags = DoRed | DoGreen | DoBlue;
    // On TrueColor the answer is known: no round trip per colour.
    if (!true_color_pixel(display, screen, color.red, color.green, color.blue, color.pixel) &&
        !XAllocColor(display, DefaultColormap(display, screen), &color))
        return BlackPixel(display, screen);
    if (cached) cache[key] = color.pixel;
    return color.pixel;
}

int text_width_cached(XFontStruct* font, const std::string& text) {
    if (!font) return 8 * static_cast<int>(text.size());
    const int length = static_cast<int>(text.size());
    if (caches_bypassed()) return XTextWidth(font, text.data(), length);
    static std::unordered_map<std::string, int> cache;
    // The key holds the whole text, embedded NUL bytes included.
    std::string key = std::to_string(font->fid);
    key.push_back('\0');
    key += text;
    auto it = cache.find(key);
    if (it != cache.end()) {
        ++text_cache_hits();
        return it->second;
    }
    ++text_cache_misses();
    const int width = XTextWidth(font, text.data(), length);
    if (cache.size() > kTextCacheMax) cache.clear();
    cache.emplace(std::move(key), width);
    return width;
}

} // namespace xf
