// X font names onto Win32 fonts, the XFontStruct metrics, measuring and drawing text.
#include "x11_win32/draw_check.h"

#include <set>
#include <string>
#include <vector>

namespace {

class FontTest : public LayerTest {};

LOGFONTW logfont_of(const XFontStruct* font) {
    LOGFONTW logfont{};
    const auto it = g_fonts.find(font->fid);
    if (it != g_fonts.end()) GetObjectW(it->second.hfont, sizeof(logfont), &logfont);
    return logfont;
}

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

// Metrics as GDI reports them for the font behind an XFontStruct.
struct GdiMetrics {
    TEXTMETRICW text;
    int em; // advance of "M"
};

GdiMetrics gdi_metrics(const XFontStruct* font) {
    GdiMetrics m{};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, g_fonts.at(font->fid).hfont);
    GetTextMetricsW(dc, &m.text);
    SIZE size{};
    GetTextExtentPoint32W(dc, L"M", 1, &size);
    m.em = size.cx;
    SelectObject(dc, old);
    DeleteDC(dc);
    return m;
}

int gdi_width(const XFontStruct* font, const wchar_t* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, g_fonts.at(font->fid).hfont);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

TEST_F(FontTest, NamesMapOntoFaceHeightWeightAndSlant) {
    struct Row {
        const char* name;
        const char* face;
        int height;
        int weight;
        bool italic;
    };
    const Row rows[] = {
        {"fixed", "Consolas", -13, 400, false},
        {nullptr, "Consolas", -13, 400, false},
        {"-misc-fixed-medium-r-normal--13-*", "Consolas", -13, 400, false},
        {"helvetica", "Tahoma", -13, 400, false},
        {"-adobe-courier-bold-r-normal--18-180-75-75-m-110-iso8859-1", "Consolas", -18, 700, false},
        {"-adobe-helvetica-medium-i-normal--12-120-75-75-p-67-iso8859-1", "Tahoma", -12, 400, true},
        {"-adobe-helvetica-bold-o-normal--14-140-75-75-p-82-iso8859-1", "Tahoma", -14, 700, false},
        {"DejaVu Sans MoNo", "Consolas", -13, 400, false},
        {"-misc-sans-demibold-r-normal--11-*", "Tahoma", -11, 700, false},
        {"a-b-c-d-e-f-g-20", "Tahoma", -20, 400, false},
        {"-b-c-d-e-f-20", "Tahoma", -13, 400, false},
        {"-misc-fixed-medium-r-normal--*-*", "Consolas", -13, 400, false},
        {"-misc-fixed-medium-r-normal--0-*", "Consolas", -13, 400, false},
        {"-misc-fixed-medium-r-normal--big-*", "Consolas", -13, 400, false},
        {"-misc-fixed-medium-r-normal-- +15px-*", "Consolas", -15, 400, false},
        {"-misc-fixed-medium-r-normal---15-*", "Consolas", -13, 400, false}, // field 7 empty
        {"-misc-helvetica-medium-r-normal--9-", "Tahoma", -9, 400, false},
        {"Sans Italic", "Tahoma", -13, 400, true},
        {"sans oblique", "Tahoma", -13, 400, true},
    };
    std::set<Font> ids;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        const Font next = g_next_font;
        XFontStruct* font = XLoadQueryFont(dpy, row.name);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->fid, next);
        EXPECT_EQ(g_next_font, next + 1);
        EXPECT_TRUE(ids.insert(font->fid).second) << "a new identifier every call";
        const LOGFONTW logfont = logfont_of(font);
        EXPECT_EQ(narrow(logfont.lfFaceName), row.face);
        EXPECT_EQ(logfont.lfHeight, row.height);
        EXPECT_EQ(logfont.lfWeight, row.weight);
        EXPECT_EQ(logfont.lfItalic != 0, row.italic);
        const bool fixed = std::string(row.face) == "Consolas";
        EXPECT_EQ(logfont.lfPitchAndFamily, fixed ? 0x31 : 0x22);
        EXPECT_EQ(logfont.lfQuality, NONANTIALIASED_QUALITY) << "text drawn twice stays the same";
        EXPECT_EQ(logfont.lfCharSet, DEFAULT_CHARSET);
    }
    EXPECT_EQ(ids.size(), std::size(rows));
}

TEST_F(FontTest, FontStructHoldsTheFontsMetrics) {
    for (const char* name : {"fixed", "helvetica", "-adobe-courier-bold-r-normal--18-*"}) {
        SCOPED_TRACE(name);
        XFontStruct* font = XLoadQueryFont(dpy, name);
        ASSERT_NE(font, nullptr);
        const GdiMetrics m = gdi_metrics(font);
        const bool fixed = logfont_of(font).lfPitchAndFamily & FIXED_PITCH;
        EXPECT_EQ(font->direction, 0u);
        EXPECT_EQ(font->min_char_or_byte2, 32u);
        EXPECT_EQ(font->max_char_or_byte2, 255u);
        EXPECT_EQ(font->min_byte1 | font->max_byte1 | font->default_char, 0u);
        EXPECT_EQ(font->n_properties, 0);
        EXPECT_EQ(font->properties, nullptr);
        EXPECT_EQ(font->per_char, nullptr);
        EXPECT_EQ(font->ascent, m.text.tmAscent);
        EXPECT_EQ(font->descent, m.text.tmDescent);
        for (const XCharStruct* bounds : {&font->min_bounds, &font->max_bounds}) {
            EXPECT_EQ(bounds->ascent, m.text.tmAscent);
            EXPECT_EQ(bounds->descent, m.text.tmDescent);
            EXPECT_EQ(bounds->lbearing | bounds->rbearing | bounds->attributes, 0);
        }
        if (fixed) {
            EXPECT_EQ(font->min_bounds.width, m.em);
            EXPECT_EQ(font->max_bounds.width, m.em);
        } else {
            EXPECT_EQ(font->min_bounds.width, m.text.tmAveCharWidth);
            EXPECT_EQ(font->max_bounds.width, m.text.tmMaxCharWidth);
            EXPECT_LE(font->min_bounds.width, font->max_bounds.width);
        }
        EXPECT_GT(font->max_bounds.width, 0);
    }
}

TEST_F(FontTest, TextWidthMeasuresTheFirstBytesUpToANul) {
    XFontStruct* font = XLoadQueryFont(dpy, "helvetica");
    ASSERT_NE(font, nullptr);
    XFontStruct unknown = *font;
    unknown.fid = 9999;
    struct Row {
        const char* name;
        XFontStruct* font;
        const char* text;
        int count;
        int expected;
    };
    const Row rows[] = {
        {"whole text", font, "Hello", 5, gdi_width(font, L"Hello")},
        {"first bytes only", font, "Hello", 3, gdi_width(font, L"Hel")},
        {"stops at an embedded NUL", font, "abc\0def", 7, gdi_width(font, L"abc")},
        {"UTF-8 is converted", font, "\xc3\xa4x", 3, gdi_width(font, L"\x00e4x")},
        {"count 0", font, "abc", 0, 0},
        {"negative count", font, "abc", -2, 0},
        {"null text", font, nullptr, 3, 0},
        {"null font", nullptr, "abc", 3, 0},
        {"unregistered font: count times max width", &unknown, "abc", 3,
         3 * font->max_bounds.width},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XTextWidth(row.font, row.text, row.count), row.expected);
    }
    EXPECT_LT(XTextWidth(font, "abc\0def", 7), XTextWidth(font, "abcdef", 6));
}

TEST_F(FontTest, FreeFontForgetsTheFont) {
    XFontStruct* font = XLoadQueryFont(dpy, "fixed");
    ASSERT_NE(font, nullptr);
    const Font fid = font->fid;
    XFontStruct unknown{};
    unknown.fid = 9999;
    EXPECT_EQ(XFreeFont(dpy, &unknown), 1);
    EXPECT_EQ(g_fonts.count(fid), 1u);
    EXPECT_EQ(XFreeFont(dpy, font), 1);
    EXPECT_EQ(g_fonts.count(fid), 0u);
    EXPECT_EQ(XFreeFont(dpy, nullptr), 0);
    XFontStruct* again = XLoadQueryFont(dpy, "fixed");
    ASSERT_NE(again, nullptr);
    EXPECT_GT(again->fid, fid) << "identifiers are never reused";
}

class TextTest : public FontTest {
  protected:
    void SetUp() override {
        FontTest::SetUp();
        w = make_window(200, 60, 0xFFFFFF);
        gc = XCreateGC(dpy, w, 0, nullptr);
        font = XLoadQueryFont(dpy, "-misc-fixed-medium-r-normal--20-*");
        ASSERT_NE(font, nullptr);
        XSetFont(dpy, gc, font->fid);
        XSetForeground(dpy, gc, 0x0000FF);
        XSetBackground(dpy, gc, 0x00FF00);
    }
    Window w = 0;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
};

// Text sits with its left edge at x and its baseline at y, in the foreground colour; the image
// form paints the character cells in the background first.
TEST_F(TextTest, DrawStringAndDrawImageStringPlaceTextAtTheBaseline) {
    const int x = 20, y = 40;
    const int width = XTextWidth(font, "Mg", 2);
    const RECT cells{x, y - font->ascent, x + width, y + font->descent};
    struct Row {
        const char* name;
        int (*draw)(Display*, Drawable, GC, int, int, const char*, int);
        bool cells_painted;
    };
    const Row rows[] = {{"XDrawString", XDrawString, false},
                        {"XDrawImageString", XDrawImageString, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XClearWindow(dpy, w);
        EXPECT_EQ(row.draw(dpy, w, gc, x, y, "Mg", 2), 1);
        const Painted text = painted_except(w, 0xFFFFFF, 0x00FF00);
        EXPECT_GT(text.count, 10);
        EXPECT_GE(text.left, cells.left);
        EXPECT_LT(text.right, cells.right);
        EXPECT_GE(text.top, cells.top);
        EXPECT_LT(text.bottom, cells.bottom);
        EXPECT_LT(text.top, y) << "glyphs rise above the baseline";
        EXPECT_GE(text.bottom, y) << "the g descends below it";
        EXPECT_GT(painted(w, 0x0000FF).count, 0) << "in the foreground colour";
        const Painted cell_fill = painted(w, 0x00FF00);
        if (row.cells_painted) {
            EXPECT_EQ(cell_fill, box(cells.left, cells.top, cells.right - 1, cells.bottom - 1));
            int unpainted = 0;
            for (int py = cells.top; py < cells.bottom; ++py)
                for (int px = cells.left; px < cells.right; ++px)
                    unpainted += pixel(w, px, py) == 0xFFFFFF;
            EXPECT_EQ(unpainted, 0) << "every pixel of the cells is text or background";
        } else {
            EXPECT_EQ(cell_fill, kNothing) << "transparent background";
        }
    }
}

// Labels are drawn again over themselves without a clear: each redraw must leave the pixels
// of the first one, as X's core fonts do, for both faces and on a coloured background too.
TEST_F(TextTest, TextDrawnAgainOverItselfKeepsItsPixels) {
    struct Row {
        const char* font;
        uint32_t background;
    };
    const Row rows[] = {
        {"-misc-fixed-medium-r-normal--20-*", 0xFFFFFF},
        {"-*-helvetica-bold-r-normal--14-*", 0xFFFFFF},
        {"-*-helvetica-medium-r-normal--12-*", 0x2D2D30},
    };
    const char text[] = "hangscope - 0 process(es) in D-state";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.font);
        XFontStruct* face = XLoadQueryFont(dpy, row.font);
        ASSERT_NE(face, nullptr);
        XSetFont(dpy, gc, face->fid);
        XSetWindowBackground(dpy, w, row.background);
        XClearWindow(dpy, w);
        XDrawString(dpy, w, gc, 4, 30, text, int(sizeof text - 1));
        const DrawableImpl& record = *lookup(w);
        const std::vector<uint32_t> once(record.bits, record.bits + 200 * 60);
        std::set<uint32_t> colours(once.begin(), once.end());
        EXPECT_EQ(colours, (std::set<uint32_t>{0x0000FF, row.background}))
            << "only the foreground on the background: no blended edge pixels";
        for (int again = 0; again < 10; ++again)
            XDrawString(dpy, w, gc, 4, 30, text, int(sizeof text - 1));
        int changed = 0;
        for (size_t i = 0; i < once.size(); ++i)
            changed += record.bits[i] != once[i];
        EXPECT_EQ(changed, 0) << "pixels changed by ten more draws";
    }
}

TEST_F(TextTest, DegenerateTextArguments) {
    struct Row {
        const char* name;
        Drawable d;
        const char* text;
        int length;
        int ret;
    };
    const Row rows[] = {
        {"length 0 draws nothing", 0, "abc", 0, 1},
        {"negative length is refused", 0, "abc", -1, 0},
        {"null text", 0, nullptr, 3, 0},
        {"invalid drawable", 999, "abc", 3, 0},
        {"text after a NUL is not drawn", 0, "\0abc", 4, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        XClearWindow(dpy, w);
        const Drawable d = row.d ? row.d : w;
        EXPECT_EQ(XDrawString(dpy, d, gc, 20, 40, row.text, row.length), row.ret);
        EXPECT_EQ(XDrawImageString(dpy, d, gc, 20, 40, row.text, row.length), row.ret);
        EXPECT_EQ(painted(w, 0xFFFFFF).count, 200 * 60);
    }
}

// A GC whose font was freed keeps drawing, with whatever font the DC had before.
TEST_F(TextTest, DrawingWithAFreedFontUsesTheDcsFont) {
    XFontStruct* big = XLoadQueryFont(dpy, "-misc-fixed-medium-r-normal--40-*");
    ASSERT_NE(big, nullptr);
    XSetFont(dpy, gc, big->fid);
    XFreeFont(dpy, big);
    XClearWindow(dpy, w);
    EXPECT_EQ(XDrawString(dpy, w, gc, 20, 40, "MMMM", 4), 1);
    const Painted text = painted_except(w, 0xFFFFFF, 0xFFFFFF);
    EXPECT_GT(text.count, 0);
    EXPECT_LT(text.bottom - text.top, 30) << "not drawn at the freed font's 40 pixels";
}

} // namespace
