#pragma once
// Process-wide toolkit state: render mode, retained window snapshot, prerender flag,
// the cache switch, the font/colour/text-width caches and their counters. Each piece is a
// function-local static reached through an accessor, so no set-up call is needed.
#include <X11/Xlib.h>

#include <map>
#include <string>
#include <utility>

namespace xf {

// Values of render_mode_state().
enum RenderMode : int { kRenderImmediate = 0, kRenderDirty = 1, kRenderRetained = 2 };

// Snapshot of the window used to answer Expose events.
struct RetainedScene {
    Pixmap pixmap = 0; // 0 until a snapshot exists
    int width = 0;
    int height = 0;
    bool valid = false;   // holds the current window contents
    bool exposed = false; // the window has seen at least one Expose
    Window window = 0;    // the window the snapshot was taken from
};

// Initially from QUILLKIT_RENDER_MODE ("immediate" 0, "dirty" 1, anything else 2), read once.
int& render_mode_state();
RetainedScene& retained_scene();
bool& prerender_state();
// The program's name that the toolkit's messages begin with ("hangscope"); set by the option
// parser, empty until then.
std::string& program_name();
// -1 undecided, 0 caches in use, 1 caches bypassed (QUILLKIT_NO_CACHE "1" or "on").
int& no_cache();
// Decides no_cache() from the environment on first need; true when the caches are bypassed.
bool caches_bypassed();

using FontKey = std::pair<Display*, std::string>;
std::map<FontKey, XFontStruct*>& font_cache();

// Card cache counters (the card renderer increments them).
int& cache_hits();
int& cache_misses();
int& font_cache_hits();
int& font_cache_misses();
int& text_cache_hits();
int& text_cache_misses();
int& color_cache_hits();
int& color_cache_misses();

// The text-width cache is emptied when a miss finds more than this many entries.
constexpr size_t kTextCacheMax = 8192;

// Font by name, or null; failed loads are not cached. Cached fonts are never freed.
XFontStruct* load_font_cached(Display* display, const std::string& name);
// The pixel XAllocColor gives a colour of 16-bit channels on the screen's TrueColor visual,
// worked out from the visual's masks without asking the server; false on another visual.
bool true_color_pixel(Display* display, int screen, unsigned short red, unsigned short green,
                      unsigned short blue, unsigned long& pixel);
// Pixel of an 8-bit colour (channels widened by 256); BlackPixel when allocation fails.
unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b);
// Width of the text in the font; 8 pixels per byte without a font.
int text_width_cached(XFontStruct* font, const std::string& text);

} // namespace xf
