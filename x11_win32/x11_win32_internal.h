// Records and helpers shared by the files of the Win32 Xlib layer. Never included outside
// x11_win32/ (and its tests).
#pragma once

// UTF-16 entry points throughout; no min/max macros.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

static_assert(sizeof(XID) == 4, "identifiers are 32-bit on this layer");

// The display record. The visual comes first: the default visual is the display pointer.
struct _XDisplay {
    Visual visual;
    GC default_gc;
    uint32_t request;
    std::deque<XEvent> events;
};

// One drawable: the root, a window or a pixmap, always with its own backing bitmap.
struct DrawableImpl {
    bool is_window = false;
    bool is_root = false;
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    uint32_t background = 0;
    uint32_t event_mask = 0;
    Atom wm_protocol = 0;
    bool mapped = false;
};

// A graphics context: plain drawing state, realised as GDI objects only per drawing call.
struct _XGC {
    uint32_t foreground = 0x000000;
    uint32_t background = 0xFFFFFF;
    int32_t line_width = 0; // as on X: 0 is the thin line, which includes its end point
    uint32_t line_style = LineSolid;
    uint32_t cap_style = CapButt;
    uint32_t join_style = JoinMiter;
    uint32_t function = GXcopy;
    uint32_t arc_mode = ArcPieSlice;
    Font font = 0;
    Pixmap clip_mask = 0;
    int32_t clip_x_origin = 0;
    int32_t clip_y_origin = 0;
    std::vector<XRectangle> clip_rects;
    bool has_clip_rects = false;
};

// GDI state selected into a drawable's DC for one drawing call; release() restores it.
struct Applied {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HRGN clip = nullptr;
    HGDIOBJ old_pen = nullptr;
    HGDIOBJ old_brush = nullptr;
    HGDIOBJ old_font = nullptr;
    int old_rop2 = 0;
    HDC dc = nullptr;

    Applied() = default;
    Applied(const Applied&) = delete;
    Applied& operator=(const Applied&) = delete;
    ~Applied() { release(); }
    void release(); // gc.cpp; does nothing when dc is null, clears dc
};

// One loaded font.
struct FontImpl {
    HFONT hfont = nullptr;
    XFontStruct* info = nullptr;
};

using LayerLock = std::lock_guard<std::recursive_mutex>;

// display.cpp
// The layer's display record. The application has a g_display of its own (its connection),
// so the layer's lives in a namespace of its own to keep the two apart at link time.
namespace qkx {
extern Display* g_display;
}
using qkx::g_display;
extern std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
extern std::recursive_mutex g_mu; // the layer lock, also the display lock
DrawableImpl* lookup(Drawable d); // null for 0 or past the end of g_drawables
// The display a creating call was given is the open one; anything else creates nothing.
inline bool is_open(const Display* display) {
    return display && display == g_display;
}
// X's limit on a drawable's side: 1 to 32767.
inline bool valid_size(unsigned int width, unsigned int height) {
    return width >= 1 && width <= 32767 && height >= 1 && height <= 32767;
}
bool make_dib(DrawableImpl& record, int width, int height);
void resize_dib(DrawableImpl& record, int width, int height);
void free_dib(DrawableImpl& record); // deletes DC and DIB section, clears bits/dc/bitmap/size
void fill_pixels(DrawableImpl& record, uint32_t pixel);
void copy_anchored(const uint32_t* from, int from_width, int from_height, uint32_t* to,
                   int to_width, int to_height);
void blit_to_window(const DrawableImpl& record); // whole bitmap to the window's DC
std::wstring widen(const char* text);
std::wstring widen(const char* text, int length); // first length bytes, up to a NUL

// Colour reference for GDI: the pixel with red and blue swapped.
inline COLORREF gdi_color(uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

// gc.cpp
extern std::vector<std::unique_ptr<_XGC>> g_gcs;
void apply_gc(Applied& out, DrawableImpl& drawable, const _XGC& gc, bool outline);
void free_all_gcs(); // XCloseDisplay: deletes every GC, clears the default GC
// The drawing pattern: lock, resolve the drawable (needs a DC) and the GC (null: the default
// GC), apply_gc, run draw on the drawable's DC, release. 1 when drawn, 0 otherwise.
int draw_with_gc(Drawable d, GC gc, bool outline,
                 const std::function<void(HDC, const _XGC&)>& draw);

// raster.cpp: shapes by X's pixel rule, as runs of pixels for GDI to paint.
struct Span {
    int y, x0, x1; // pixels x0 to x1 - 1 of row y
};
enum class ArcShape { pie, chord, outline };
// Only rows and columns inside bounds are produced.
std::vector<Span> arc_spans(int x, int y, int width, int height, int angle1, int angle2,
                            ArcShape shape, int line_width, const RECT& bounds);
// X's thin (width 0) arc outline.
std::vector<Span> thin_arc_spans(int x, int y, int width, int height, int angle1, int angle2,
                                 const RECT& bounds);
std::vector<Span> wide_line_spans(int x1, int y1, int x2, int y2, int line_width, bool projecting,
                                  const RECT& bounds);

// font.cpp
extern std::map<Font, FontImpl> g_fonts;
extern Font g_next_font;
void free_all_fonts(); // XCloseDisplay: deletes every font and its XFontStruct

// event.cpp
extern uint32_t g_serial;
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void enqueue(XEvent event);   // assigns the serial; dropped without a display
void pump_messages();         // with g_mu held
unsigned int state_mask();    // modifier and button state from the Win32 key states
long mask_for_type(int type); // event type to the mask XCheckMaskEvent matches
int wheel_clicks(int delta);  // press/release pairs for one WM_MOUSEWHEEL

// atom.cpp
KeySym keysym_for_vk(unsigned int vk, bool extended, bool shift, bool caps);
KeySym keysym_for_message(WPARAM wparam, LPARAM lparam); // 0: not a mapped key
void record_key(uint32_t serial, KeySym keysym, bool press, WPARAM wparam, LPARAM lparam);
