// X font names mapped onto two Win32 faces, their XFontStruct, text measurement and drawing.
#include "x11_win32_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

std::map<Font, FontImpl> g_fonts;
Font g_next_font = 1;

namespace {

// What an X font name asks for, in Win32 terms.
struct FontRequest {
    int height; // negative: character height in pixels
    int weight; // 400 or 700
    bool italic;
    BYTE pitch_family; // 0x31 fixed pitch, modern; 0x22 variable pitch, Swiss
    const wchar_t* face;
};

constexpr int kDefaultPixelSize = 13;
constexpr BYTE kFixedPitchFamily = FIXED_PITCH | FF_MODERN;
constexpr BYTE kVariablePitchFamily = VARIABLE_PITCH | FF_SWISS;

// The pixel-size field (number 7) of an X logical font description, or the default size.
int pixel_size(const std::string& name) {
    std::vector<std::string> fields{""};
    for (const char c : name) {
        if (c == '-')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    if (fields.size() < 8) return kDefaultPixelSize;
    const long size = std::strtol(fields[7].c_str(), nullptr, 10);
    return size > 0 ? int(size) : kDefaultPixelSize;
}

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

FontRequest map_font_name(const char* name) {
    const std::string text = name ? name : "fixed";
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    FontRequest request{};
    request.height = -pixel_size(text);
    const bool fixed =
        contains(lower, "fixed") || contains(lower, "courier") || contains(lower, "mono");
    request.face = fixed ? L"Consolas" : L"Tahoma";
    request.pitch_family = fixed ? kFixedPitchFamily : kVariablePitchFamily;
    request.weight = contains(lower, "bold") ? FW_BOLD : FW_NORMAL;
    // The slant letter "o" alone does not count: only "-i-" and the words.
    request.italic =
        contains(lower, "-i-") || contains(lower, "italic") || contains(lower, "oblique");
    return request;
}

// Runs measure on a scratch DC with the font selected.
template <class Measure> void with_font_dc(HFONT font, Measure measure) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    measure(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
}

int draw_text(Drawable d, GC gc, int x, int y, const char* string, int length, bool opaque) {
    if (!string || length < 0) return 0;
    const std::wstring text = widen(string, length);
    return draw_with_gc(d, gc, false, [&](HDC dc, const _XGC&) {
        if (opaque) SetBkMode(dc, OPAQUE); // paints the character cells in the background
        SetTextAlign(dc, TA_BASELINE);
        TextOutW(dc, x, y, text.data(), int(text.size()));
    });
}

} // namespace

void free_all_fonts() {
    LayerLock lock(g_mu);
    for (auto& [fid, font] : g_fonts) {
        DeleteObject(font.hfont);
        delete font.info;
    }
    g_fonts.clear();
}

XFontStruct* XLoadQueryFont(Display* display, const char* name) {
    LayerLock lock(g_mu);
    if (!is_open(display)) return nullptr;
    const FontRequest request = map_font_name(name);
    HFONT hfont = CreateFontW(request.height, 0, 0, 0, request.weight, request.italic, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              // Without anti-aliasing, text drawn again over itself keeps its
                              // pixels, as with X's core fonts.
                              NONANTIALIASED_QUALITY, request.pitch_family, request.face);
    if (!hfont) return nullptr;
    TEXTMETRICW metrics{};
    SIZE em{};
    with_font_dc(hfont, [&](HDC dc) {
        GetTextMetricsW(dc, &metrics);
        GetTextExtentPoint32W(dc, L"M", 1, &em);
    });
    auto* info = new XFontStruct{};
    info->fid = g_next_font++;
    info->min_char_or_byte2 = 32;
    info->max_char_or_byte2 = 255;
    const bool fixed = request.pitch_family & FIXED_PITCH;
    info->min_bounds.width = fixed ? em.cx : metrics.tmAveCharWidth;
    info->max_bounds.width = fixed ? em.cx : metrics.tmMaxCharWidth;
    info->min_bounds.ascent = info->max_bounds.ascent = info->ascent = metrics.tmAscent;
    info->min_bounds.descent = info->max_bounds.descent = info->descent = metrics.tmDescent;
    g_fonts[info->fid] = FontImpl{hfont, info};
    return info;
}

int XFreeFont(Display*, XFontStruct* font_struct) {
    LayerLock lock(g_mu);
    if (!font_struct) return 0;
    const auto it = g_fonts.find(font_struct->fid);
    if (it != g_fonts.end()) {
        DeleteObject(it->second.hfont);
        delete it->second.info;
        g_fonts.erase(it);
    }
    return 1;
}

int XTextWidth(XFontStruct* font_struct, const char* string, int count) {
    LayerLock lock(g_mu);
    if (!font_struct || !string || count <= 0) return 0;
    const auto it = g_fonts.find(font_struct->fid);
    if (it == g_fonts.end()) return count * font_struct->max_bounds.width;
    const std::wstring text = widen(string, count);
    SIZE extent{};
    with_font_dc(it->second.hfont, [&](HDC dc) {
        GetTextExtentPoint32W(dc, text.data(), int(text.size()), &extent);
    });
    return extent.cx;
}

int XDrawString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
    return draw_text(d, gc, x, y, string, length, false);
}

int XDrawImageString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
    return draw_text(d, gc, x, y, string, length, true);
}
