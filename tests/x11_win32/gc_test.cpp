// Graphics contexts and drawing, read back from the backing bitmap pixel for pixel.
#include "x11_win32/draw_check.h"

#include <functional>

namespace {

// Checks X11 drawing calls of a Win32-backed layer by drawing into a small window and reading its
// pixels back. Most tests are tables: a row holds a call or a GC change and the expected pixels,
// and the loop starts it with a clean window and a new GC so that no state leaks between rows.
// Results are compared as the extent and number of pixels of one colour, or as single sampled
// pixels. One test goes below the drawing calls and inspects the GDI objects selected into the
// window's DC.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kTeal = 0x123456;

using Draw = std::function<int(Display*, Window, GC)>;

// Holds the window and GC that the tests share. The GC is replaced between table rows, so row
// functions take it as an argument instead of capturing its value.
class GcTest : public LayerTest {
  protected:
    // A 40 x 40 window and a fresh GC (black on white, copy, no clip).
    void SetUp() override {
        LayerTest::SetUp();
        w = make_window(40, 40, kWhite);
        gc = XCreateGC(dpy, w, 0, nullptr);
    }
    // Sets the background before clearing, because the clear paints with it. The GC is freed and
    // made anew, which drops any line attributes, raster function or clip left by the previous
    // row; a copy of the old gc pointer is dead afterwards.
    void fresh(uint32_t background = kWhite) {
        XSetWindowBackground(dpy, w, background);
        XClearWindow(dpy, w);
        XFreeGC(dpy, gc);
        gc = XCreateGC(dpy, w, 0, nullptr);
    }
    Window w = 0;
    GC gc = nullptr;
};

// A horizontal line on row 10 from x1 to x2, of the given width and cap.
Draw line(int width, int cap, int x1, int x2) {
    // Captures the four numbers by value, since the returned function runs after line() has ended.
    // The row is fixed at y = 10, so width 3 covers rows 9 to 11 and width 2 covers rows 9 and 10.
    return [=](Display* d, Window w, GC g) {
        XSetLineAttributes(d, g, unsigned(width), LineSolid, cap, JoinMiter);
        return XDrawLine(d, w, g, x1, 10, x2, 10);
    };
}

// One drawing call and the black pixels it must leave.
struct ShapeRow {
    const char* name;
    Draw draw;
    Painted black;
};

TEST_F(GcTest, EveryPrimitiveKeepsItsCoordinateConvention) {
    // With CoordModePrevious the second and third entries are offsets: the points become (2,2),
    // (7,2) and (7,7). With CoordModeOrigin the same numbers are plain positions.
    XPoint path[] = {{2, 2}, {5, 0}, {0, 5}};
    XPoint triangle[] = {{10, 10}, {20, 10}, {10, 20}};
    // Outlined, these span 3 x 3 and 4 x 2 pixels, which gives 8 border pixels each and a far
    // corner at (33,31). Filled, they cover 4 and 3 pixels and end at (32,30).
    XRectangle two[] = {{1, 1, 2, 2}, {30, 30, 3, 1}};
    // box() takes inclusive left, top, right and bottom edges, then the pixel count. The outlined
    // 5 x 5 rectangle covers 10 to 15 both ways, and the border of a 6 x 6 square has 20 pixels.
    // Rows without a count give the edges alone. Arc angles are in 1/64 degree, so 23040 is 360 *
    // 64, a full turn.
    const std::vector<ShapeRow> rows = {
        {"outlined rectangle is one larger",
         [](Display* d, Window w, GC g) { return XDrawRectangle(d, w, g, 10, 10, 5, 5); },
         box(10, 10, 15, 15, 20)},
        {"filled rectangle is exact",
         [](Display* d, Window w, GC g) { return XFillRectangle(d, w, g, 10, 10, 5, 5); },
         box(10, 10, 14, 14, 25)},
        {"line includes its end point",
         [](Display* d, Window w, GC g) { return XDrawLine(d, w, g, 0, 0, 5, 0); },
         box(0, 0, 5, 0, 6)},
        {"point", [](Display* d, Window w, GC g) { return XDrawPoint(d, w, g, 3, 4); },
         box(3, 4, 3, 4, 1)},
        {"points relative to the previous one",
         [&](Display* d, Window w, GC g) {
             // The offsets add up, so the last point lands on (7,7); read as positions, the points
             // would reach no further than (5,5).
             return XDrawPoints(d, w, g, path, 3, CoordModePrevious);
         },
         box(2, 2, 7, 7, 3)},
        {"relative polyline with its last point",
         [&](Display* d, Window w, GC g) {
             // The horizontal part covers x 2 to 7, 6 pixels; the vertical part adds 5 more down
             // to y = 7, because the corner is shared. A missing end point would give 10.
             return XDrawLines(d, w, g, path, 3, CoordModePrevious);
         },
         box(2, 2, 7, 7, 11)},
        {"absolute polyline",
         [&](Display* d, Window w, GC g) { return XDrawLines(d, w, g, path, 2, CoordModeOrigin); },
         box(2, 0, 5, 2)},
        {"two outlined rectangles",
         [&](Display* d, Window w, GC g) { return XDrawRectangles(d, w, g, two, 2); },
         box(1, 1, 33, 31, 8 + 8)},
        {"two filled rectangles",
         [&](Display* d, Window w, GC g) { return XFillRectangles(d, w, g, two, 2); },
         box(1, 1, 32, 30, 4 + 3)},
        {"no filled rectangles",
         [&](Display* d, Window w, GC g) { return XFillRectangles(d, w, g, two, 0); }, kNothing},
        {"polygon with its outline reaches every corner",
         [&](Display* d, Window w, GC g) {
             // The corners (20,10) and (10,20) are on the right and bottom edges, which a GDI fill
             // without an outline leaves out.
             return XFillPolygon(d, w, g, triangle, 3, Convex, CoordModeOrigin);
         },
         box(10, 10, 20, 20)},
        {"full arc is an ellipse one larger",
         [](Display* d, Window w, GC g) { return XDrawArc(d, w, g, 10, 10, 20, 20, 0, 23040); },
         box(10, 10, 30, 30)},
        {"more than a full turn backwards is an ellipse too",
         [](Display* d, Window w, GC g) {
             // An extent of 400 degrees passes a full turn. Reduced modulo 360 it would leave a 40
             // degree arc, which could not reach all four sides of the box.
             return XDrawArc(d, w, g, 10, 10, 20, 20, 90 * 64, -400 * 64);
         },
         box(10, 10, 30, 30)},
        {"filled full arc covers the box exactly",
         [](Display* d, Window w, GC g) { return XFillArc(d, w, g, 10, 10, 20, 20, 0, 23040); },
         box(10, 10, 29, 29)},
        {"arc without extent draws nothing",
         [](Display* d, Window w, GC g) { return XDrawArc(d, w, g, 10, 10, 20, 20, 45 * 64, 0); },
         kNothing},
        {"filled arc without extent draws nothing",
         [](Display* d, Window w, GC g) { return XFillArc(d, w, g, 10, 10, 20, 20, 45 * 64, 0); },
         kNothing},
        {"wide line ends where its rectangle ends", line(3, CapButt, 5, 15), box(5, 9, 14, 11, 30)},
        {"two wide, backwards", line(2, CapButt, 15, 5), box(5, 9, 14, 10, 20)},
        {"one wide leaves the right end out", line(1, CapButt, 15, 5), box(5, 10, 14, 10, 10)},
        {"projecting cap reaches half the width beyond each end", line(2, CapProjecting, 5, 15),
         box(4, 9, 15, 10, 24)},
        {"thin line (width 0) has both end points", line(0, CapButt, 5, 15),
         box(5, 10, 15, 10, 11)},
        {"thin line with the not-last cap leaves its end out", line(0, CapNotLast, 5, 15),
         box(5, 10, 14, 10, 10)},
    };
    for (const ShapeRow& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        EXPECT_EQ(row.draw(dpy, w, gc), 1);
        EXPECT_EQ(painted(w, kBlack), row.black);
        // 1600 pixels in two colours leave no room for a third, so a stray colour outside the
        // expected shape is caught as well.
        EXPECT_EQ(painted(w, kBlack).count + painted(w, kWhite).count, 40 * 40)
            << "only the foreground is drawn";
    }
}

// Arcs on the box (10, 10, 20, 20), centre (20, 20): which quadrant each one stays in.
TEST_F(GcTest, ArcsRunCounterClockwiseFromThreeOClock) {
    struct Row {
        const char* name;
        int angle1, angle2;
        RECT inside; // every painted pixel lies in here (inclusive)
        // A lower bound, not an exact count: it keeps an arc that draws too little from passing
        // merely because it stays inside its quadrant.
        int min_count;
    };
    // The second angle is an extent, not an end position: "half" starts at 180 degrees and runs a
    // further 180, through the bottom, back to three o'clock. As y grows downwards, the first
    // quarter lies above the centre, at y 10 to 20.
    const Row rows[] = {
        {"first quarter", 0, 90 * 64, {20, 10, 30, 20}, 10},
        {"second quarter", 90 * 64, 90 * 64, {10, 10, 20, 20}, 10},
        {"negative extent runs clockwise", 0, -90 * 64, {20, 20, 30, 30}, 10},
        {"clockwise from the top", 90 * 64, -90 * 64, {20, 10, 30, 20}, 10},
        {"half", 180 * 64, 180 * 64, {10, 20, 30, 30}, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        EXPECT_EQ(XDrawArc(dpy, w, gc, 10, 10, 20, 20, row.angle1, row.angle2), 1);
        const Painted p = painted(w, kBlack);
        EXPECT_GE(p.count, row.min_count);
        EXPECT_GE(p.left, row.inside.left);
        EXPECT_GE(p.top, row.inside.top);
        EXPECT_LE(p.right, row.inside.right);
        EXPECT_LE(p.bottom, row.inside.bottom);
    }
}

// An extent far below one pixel must not turn into a whole ellipse, wherever it starts.
TEST_F(GcTest, TinyArcsStayTiny) {
    fresh();
    XDrawArc(dpy, w, gc, 10, 10, 20, 20, 0, 23040);
    // Counted for the failure message, to show how far a wrong result is from a whole ellipse.
    const int ellipse = painted(w, kBlack).count;
    for (int angle1 : {0, 45, 90, 135, 180, 225, 270, 315})
        for (int angle2 : {1, -1, 20, -20}) {
            SCOPED_TRACE("from " + std::to_string(angle1) + " degrees by " +
                         std::to_string(angle2) + "/64");
            fresh();
            // At radius 10, 1/64 degree moves the end of the arc by about 0.003 pixel and 20/64
            // degree by about 0.05, so start and end can round to the same point. GDI's Arc takes
            // equal start and end points as a request for the complete ellipse.
            XDrawArc(dpy, w, gc, 10, 10, 20, 20, angle1 * 64, angle2);
            EXPECT_LE(painted(w, kBlack).count, 3) << "the ellipse has " << ellipse;
            fresh();
            XFillArc(dpy, w, gc, 10, 10, 20, 20, angle1 * 64, angle2);
            // The radius is 10 pixels long, so 16 leaves some room for the outline but not for a
            // filled ellipse.
            EXPECT_LE(painted(w, kBlack).count, 16) << "a pie of nearly no angle is a radius";
        }
}

// Both modes fill the quarter from (30,20) to (20,10). The chord between those ends is the line x
// - y = 10, and the two modes differ on the centre's side of it.
TEST_F(GcTest, FillArcIsAPieOrAChord) {
    struct Row {
        const char* name;
        int arc_mode;
        bool near_centre; // (21, 19): inside the pie, on the centre's side of the chord
    };
    const Row rows[] = {{"pie slice", ArcPieSlice, true}, {"chord", ArcChord, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        XGCValues values{};
        values.arc_mode = row.arc_mode;
        // The mask selects the arc mode alone, so the zeros in the other members of values are not
        // applied.
        XChangeGC(dpy, gc, GCArcMode, &values);
        EXPECT_EQ(XFillArc(dpy, w, gc, 10, 10, 20, 20, 0, 90 * 64), 1);
        // Here x - y is 12, beyond the chord, and the distance from the centre is about 8.5,
        // within the radius of 10; both modes must paint it.
        EXPECT_EQ(pixel(w, 26, 14), kBlack) << "inside the arc";
        // Here x - y is 2, between the centre and the chord: part of the pie, not of the chord
        // segment.
        EXPECT_EQ(pixel(w, 21, 19) == kBlack, row.near_centre);
        EXPECT_EQ(pixel(w, 15, 15), kWhite) << "another quadrant";
    }
}

// Which GDI state apply_gc selects for a GC, and that release puts the DC back.
TEST_F(GcTest, ApplyGcRealisesTheGcAndReleaseRestoresTheDc) {
    struct Row {
        const char* name;
        std::function<void(GC)> change;
        DWORD pen_type; // OBJ_PEN: cosmetic, OBJ_EXTPEN: geometric
        int pen_width;
        // Rows with a cosmetic pen hold 0 here, and it is not compared for them.
        DWORD pen_style; // for geometric pens: style, end cap and join bits
        int rop2;
    };
    const DWORD flat_miter = PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER;
    const Row rows[] = {
        {"new GC", [](GC) {}, OBJ_PEN, 1, 0, R2_COPYPEN},
        {"round join", [&](GC g) { XSetLineAttributes(dpy, g, 1, LineSolid, CapButt, JoinRound); },
         OBJ_EXTPEN, 1, PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_ROUND, R2_COPYPEN},
        {"wide", [&](GC g) { XSetLineAttributes(dpy, g, 4, LineSolid, CapButt, JoinMiter); },
         OBJ_EXTPEN, 4, flat_miter, R2_COPYPEN},
        {"dashed", [&](GC g) { XSetLineAttributes(dpy, g, 1, LineOnOffDash, CapButt, JoinMiter); },
         OBJ_EXTPEN, 1, PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_MITER, R2_COPYPEN},
        {"double dash, round cap, bevel",
         [&](GC g) { XSetLineAttributes(dpy, g, 2, LineDoubleDash, CapRound, JoinBevel); },
         OBJ_EXTPEN, 2, PS_DASH | PS_ENDCAP_ROUND | PS_JOIN_BEVEL, R2_COPYPEN},
        {"projecting cap",
         [&](GC g) { XSetLineAttributes(dpy, g, 1, LineSolid, CapProjecting, JoinMiter); },
         OBJ_EXTPEN, 1, PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_MITER, R2_COPYPEN},
        {"not-last cap is flat",
         [&](GC g) { XSetLineAttributes(dpy, g, 1, LineSolid, CapNotLast, JoinMiter); }, OBJ_PEN, 1,
         0, R2_COPYPEN},
        {"xor", [&](GC g) { XSetFunction(dpy, g, GXxor); }, OBJ_PEN, 1, 0, R2_XORPEN},
        {"invert", [&](GC g) { XSetFunction(dpy, g, GXinvert); }, OBJ_PEN, 1, 0, R2_NOT},
        {"clear", [&](GC g) { XSetFunction(dpy, g, GXclear); }, OBJ_PEN, 1, 0, R2_BLACK},
        {"set", [&](GC g) { XSetFunction(dpy, g, GXset); }, OBJ_PEN, 1, 0, R2_WHITE},
        {"noop", [&](GC g) { XSetFunction(dpy, g, GXnoop); }, OBJ_PEN, 1, 0, R2_NOP},
        {"and copies", [&](GC g) { XSetFunction(dpy, g, GXand); }, OBJ_PEN, 1, 0, R2_COPYPEN},
    };
    // Taken once for all rows, since fresh() replaces the GC but keeps the window.
    DrawableImpl& record = *lookup(w);
    HDC dc = record.dc;
    // The handles selected before any row are the reference for the restore checks after each one.
    const HGDIOBJ pen_before = GetCurrentObject(dc, OBJ_PEN);
    const HGDIOBJ brush_before = GetCurrentObject(dc, OBJ_BRUSH);
    // No row expects this mode and it is not GDI's default, so finding it again after a row proves
    // that the old mode was put back rather than left alone or reset.
    SetROP2(dc, R2_MASKPEN);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        // The three bytes differ, so a wrong channel order shows: X pixel 0x102030 has red 0x10,
        // while a COLORREF keeps red in the low byte and becomes 0x302010.
        XSetForeground(dpy, gc, 0x102030);
        XSetBackground(dpy, gc, 0x405060);
        row.change(gc);
        {
            // Lives in its own block: leaving the block releases the GDI state, and the checks
            // after it look at the restored DC.
            Applied applied;
            apply_gc(applied, record, *gc, false);
            HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
            EXPECT_EQ(pen, applied.pen);
            EXPECT_EQ(GetObjectType(pen), row.pen_type);
            // GDI describes the two pen kinds by different structures, so the object type decides
            // which one is read.
            if (row.pen_type == OBJ_EXTPEN) {
                EXTLOGPEN ext{};
                // One EXTLOGPEN is large enough because no row uses PS_USERSTYLE, whose dash
                // entries would follow the structure.
                ASSERT_GT(GetObjectW(pen, sizeof(ext), &ext), 0);
                // The pen type shares one word with style, cap and join, so the type bits are
                // checked first and masked out for the comparison with the row.
                EXPECT_EQ(ext.elpPenStyle & PS_TYPE_MASK, DWORD(PS_GEOMETRIC));
                EXPECT_EQ(ext.elpPenStyle & ~PS_TYPE_MASK, row.pen_style);
                EXPECT_EQ(int(ext.elpWidth), row.pen_width);
                EXPECT_EQ(ext.elpColor, COLORREF(0x302010));
            } else {
                LOGPEN logpen{};
                ASSERT_GT(GetObjectW(pen, sizeof(logpen), &logpen), 0);
                EXPECT_EQ(logpen.lopnStyle, UINT(PS_SOLID));
                EXPECT_EQ(logpen.lopnWidth.x, row.pen_width);
                EXPECT_EQ(logpen.lopnColor, COLORREF(0x302010)) << "red and blue swapped";
            }
            EXPECT_EQ(GetROP2(dc), row.rop2);
            EXPECT_EQ(GetTextColor(dc), COLORREF(0x302010));
            EXPECT_EQ(GetBkColor(dc), COLORREF(0x605040));
            EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
            // GetClipRgn needs an existing region to copy into. It returns 0 when the DC has no
            // clip region and 1 when it has one, even an empty one.
            HRGN probe = CreateRectRgn(0, 0, 0, 0);
            EXPECT_EQ(GetClipRgn(dc, probe), 0) << "no clip";
            DeleteObject(probe);
        }
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen_before);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush_before);
        EXPECT_EQ(GetROP2(dc), R2_MASKPEN);
    }
    Applied outline;
    // The last argument asks for outlines alone: the null brush leaves the interior of a shape
    // unpainted.
    apply_gc(outline, record, *gc, true);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(NULL_BRUSH));
}

// The raster function reaches pens and shape interiors; FillRect always copies.
TEST_F(GcTest, RasterFunctionAppliesToPensOnly) {
    struct Row {
        const char* name;
        int function;
        Draw draw;
        // The one pixel sampled after drawing, chosen inside the shape or on its line.
        int x, y;
        uint32_t expected;
    };
    // 0x123456 inverted is 0xEDCBA9.
    const uint32_t inverse = kTeal ^ 0xFFFFFF;
    const uint32_t green = 0x00FF00;
    XPoint triangle[] = {{10, 10}, {20, 10}, {10, 20}};
    const Row rows[] = {
        {"xor line", GXxor,
         [](Display* d, Window w, GC g) { return XDrawLine(d, w, g, 0, 0, 9, 0); }, 3, 0,
         kTeal ^ green},
        {"invert polygon", GXinvert,
         [&](Display* d, Window w, GC g) {
             // The sampled (12,12) is an interior point, since 12 + 12 is below the 30 of the
             // slanted side, so it tests the brush and not just the pen.
             return XFillPolygon(d, w, g, triangle, 3, Convex, CoordModeOrigin);
         },
         12, 12, inverse},
        {"clear rectangle outline", GXclear,
         [](Display* d, Window w, GC g) { return XDrawRectangle(d, w, g, 2, 2, 5, 5); }, 2, 4,
         kBlack},
        {"set arc", GXset,
         [](Display* d, Window w, GC g) { return XFillArc(d, w, g, 10, 10, 10, 10, 0, 23040); }, 15,
         15, kWhite},
        {"noop line", GXnoop,
         [](Display* d, Window w, GC g) { return XDrawLine(d, w, g, 0, 0, 9, 0); }, 3, 0, kTeal},
        {"xor fill copies", GXxor,
         [](Display* d, Window w, GC g) { return XFillRectangle(d, w, g, 0, 0, 5, 5); }, 2, 2,
         green},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // On teal with a green foreground the six outcomes all differ: xor gives 0x12CB56, invert
        // 0xEDCBA9, clear black, set white, noop teal and copy green.
        fresh(kTeal);
        XSetForeground(dpy, gc, green);
        XSetFunction(dpy, gc, row.function);
        EXPECT_EQ(row.draw(dpy, w, gc), 1);
        // GDI's inverting and setting mixes reach the unused top byte as well.
        EXPECT_EQ(pixel(w, row.x, row.y) & 0xFFFFFF, row.expected);
    }
}

// Filling the whole window through each clip shows the clip area.
TEST_F(GcTest, ClipsFromRectanglesMasksAndMaskBit19) {
    // Bitmap data has the leftmost pixel in the lowest bit, one byte per row at this width: 0x05
    // sets bits 0 and 2, 0x02 sets bit 1.
    const unsigned char mask_bits[] = {0x05, 0x02}; // 8 x 2: (0,0), (2,0), (1,1)
    const Pixmap mask =
        XCreateBitmapFromData(dpy, w, reinterpret_cast<const char*>(mask_bits), 8, 2);
    const Pixmap freed =
        XCreateBitmapFromData(dpy, w, reinterpret_cast<const char*>(mask_bits), 8, 2);
    // Freed at once, so that a row can use an identifier that was valid before.
    XFreePixmap(dpy, freed);
    XRectangle square{0, 0, 10, 10};
    // With the origin (1,1) these cover 4 pixels from (1,1) and one at (31,31), 5 in all.
    XRectangle two[] = {{0, 0, 2, 2}, {30, 30, 1, 1}};
    // Its clip_mask is 0, which is None; together with GCClipMask (bit 19) it asks for no
    // clipping.
    XGCValues no_mask{};
    struct Row {
        const char* name;
        std::function<void(GC)> clip;
        Painted black;
    };
    const Row rows[] = {
        {"no clip", [](GC) {}, box(0, 0, 39, 39, 1600)},
        {"one rectangle shifted by the origin",
         [&](GC g) { XSetClipRectangles(dpy, g, 5, 5, &square, 1, Unsorted); },
         box(5, 5, 14, 14, 100)},
        {"two rectangles", [&](GC g) { XSetClipRectangles(dpy, g, 1, 1, two, 2, YXBanded); },
         box(1, 1, 31, 31, 5)},
        {"an empty list hides everything",
         [&](GC g) { XSetClipRectangles(dpy, g, 0, 0, nullptr, 0, Unsorted); }, kNothing},
        {"mask bit 19 removes the rectangles",
         [&](GC g) {
             // The empty list hides everything first, so the full 1600 pixels can come back only
             // if the next call lifts it.
             XSetClipRectangles(dpy, g, 0, 0, nullptr, 0, Unsorted);
             XChangeGC(dpy, g, GCClipMask, &no_mask);
         },
         box(0, 0, 39, 39, 1600)},
        {"bitmap mask at its origin",
         [&](GC g) {
             XSetClipMask(dpy, g, mask);
             // The origin moves the three mask pixels to (10,20), (12,20) and (11,21).
             XSetClipOrigin(dpy, g, 10, 20);
         },
         box(10, 20, 12, 21, 3)},
        {"mask replaces the rectangles",
         [&](GC g) {
             XSetClipRectangles(dpy, g, 0, 0, &square, 1, Unsorted);
             XSetClipMask(dpy, g, mask);
         },
         box(0, 0, 2, 1, 3)},
        {"rectangles replace the mask and reset its origin",
         [&](GC g) {
             XSetClipMask(dpy, g, mask);
             XSetClipOrigin(dpy, g, 10, 20);
             // The origin passed here replaces (10,20). If the old one survived, the square would
             // appear at (10,20) instead of (0,0).
             XSetClipRectangles(dpy, g, 0, 0, &square, 1, Unsorted);
         },
         box(0, 0, 9, 9, 100)},
        {"a freed mask does not clip", [&](GC g) { XSetClipMask(dpy, g, freed); },
         box(0, 0, 39, 39, 1600)},
        {"a mask that names nothing does not clip", [&](GC g) { XSetClipMask(dpy, g, 999); },
         box(0, 0, 39, 39, 1600)},
        {"a negative count is refused and changes nothing",
         [&](GC g) {
             XSetClipRectangles(dpy, g, 5, 5, &square, 1, Unsorted);
             // The refused call names another origin, so a partial change would move the square
             // away from (5,5).
             EXPECT_EQ(XSetClipRectangles(dpy, g, 0, 0, &square, -1, Unsorted), 0);
         },
         box(5, 5, 14, 14, 100)},
        {"ignored mask bits change nothing",
         [&](GC g) {
             XSetClipRectangles(dpy, g, 5, 5, &square, 1, Unsorted);
             XGCValues values{};
             // GCForeground is not in the mask. If this member were copied all the same, the fill
             // would be white and no black pixel would remain.
             values.foreground = kWhite;
             values.function = GXclear;
             const unsigned long ignored = GCPlaneMask | GCFillStyle | GCFillRule | GCTile |
                                           GCStipple | GCTileStipXOrigin | GCTileStipYOrigin |
                                           GCSubwindowMode | GCGraphicsExposures | GCDashOffset |
                                           GCDashList;
             EXPECT_EQ(XChangeGC(dpy, g, ignored, &values), 1);
         },
         box(5, 5, 14, 14, 100)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        row.clip(gc);
        // The fill is larger than each clip, so the black pixels left are the clip area itself.
        EXPECT_EQ(XFillRectangle(dpy, w, gc, 0, 0, 40, 40), 1);
        EXPECT_EQ(painted(w, kBlack), row.black);
    }
}

// Creating a GC and changing one must store the same members. The values differ from those of a
// new GC, so a member that was skipped shows up.
TEST_F(GcTest, ChangeGcCopiesTheSelectedMembers) {
    XGCValues values{};
    values.function = GXxor;
    values.foreground = 0x010203;
    values.background = 0x040506;
    values.line_width = 7;
    values.line_style = LineOnOffDash;
    values.cap_style = CapRound;
    values.join_style = JoinBevel;
    values.font = 42;
    // A negative origin checks that the sign survives.
    values.clip_x_origin = -3;
    values.clip_y_origin = 9;
    values.clip_mask = 5;
    values.arc_mode = ArcChord;
    const unsigned long all = GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle |
                              GCCapStyle | GCJoinStyle | GCFont | GCClipXOrigin | GCClipYOrigin |
                              GCClipMask | GCArcMode;
    GC made = XCreateGC(dpy, w, all, &values);
    EXPECT_EQ(XChangeGC(dpy, gc, all, &values), 1);
    for (GC g : {made, gc}) {
        SCOPED_TRACE(g == made ? "XCreateGC" : "XChangeGC");
        EXPECT_EQ(g->function, uint32_t(GXxor));
        EXPECT_EQ(g->foreground, 0x010203u);
        EXPECT_EQ(g->background, 0x040506u);
        EXPECT_EQ(g->line_width, 7);
        EXPECT_EQ(g->line_style, uint32_t(LineOnOffDash));
        EXPECT_EQ(g->cap_style, uint32_t(CapRound));
        EXPECT_EQ(g->join_style, uint32_t(JoinBevel));
        EXPECT_EQ(g->font, Font(42));
        EXPECT_EQ(g->clip_x_origin, -3);
        EXPECT_EQ(g->clip_y_origin, 9);
        EXPECT_EQ(g->clip_mask, Pixmap(5));
        EXPECT_EQ(g->arc_mode, uint32_t(ArcChord));
    }
    // With mask bits set there must be values to read, so a null pointer is refused.
    EXPECT_EQ(XChangeGC(dpy, gc, all, nullptr), 0);
    EXPECT_EQ(XChangeGC(dpy, nullptr, all, &values), 0);
    EXPECT_EQ(XSetForeground(dpy, nullptr, 1), 1) << "a null GC is tolerated";
}

// Clears parts of a black window back to teal, so the teal pixels are exactly the cleared ones.
// From (-5,-5), 10 x 10 leaves x and y 0 to 4, 25 pixels; from (35,38) it leaves 5 x 2. A zero
// width or height clears nothing here rather than reaching to the window's edge.
TEST_F(GcTest, ClearAreaClipsToTheBitmapAndQueuesExposeOnRequest) {
    struct Row {
        int x, y;
        unsigned width, height;
        Painted cleared;
    };
    const Row rows[] = {
        {-5, -5, 10, 10, box(0, 0, 4, 4, 25)},
        {35, 38, 10, 10, box(35, 38, 39, 39, 10)},
        {3, 3, 0, 5, kNothing},
        {3, 3, 5, 0, kNothing},
        {50, 0, 5, 5, kNothing},
        {-20, -20, 5, 5, kNothing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y) + " " +
                     std::to_string(row.width) + "x" + std::to_string(row.height));
        // Teal becomes the window background, which XClearArea paints with; the black fill after
        // it makes the cleared part visible.
        fresh(kTeal);
        XFillRectangle(dpy, w, gc, 0, 0, 40, 40);
        EXPECT_EQ(XClearArea(dpy, w, row.x, row.y, row.width, row.height, False), 1);
        EXPECT_EQ(painted(w, kTeal), row.cleared);
        EXPECT_TRUE(drain().empty()) << "no Expose without exposures";
    }
    // The event mask is empty: the Expose is queued all the same, with the area as passed.
    EXPECT_EQ(XClearArea(dpy, w, -5, -5, 10, 10, True), 1);
    // The queue was found empty after each row, so the single event here comes from the call
    // above. Its area keeps the negative corner and full size although the clearing itself is
    // clipped.
    const std::vector<XEvent> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Expose);
    EXPECT_EQ(events[0].xexpose.window, w);
    EXPECT_EQ(events[0].xexpose.x, -5);
    EXPECT_EQ(events[0].xexpose.y, -5);
    EXPECT_EQ(events[0].xexpose.width, 10);
    EXPECT_EQ(events[0].xexpose.height, 10);
    EXPECT_EQ(events[0].xexpose.count, 0);
    EXPECT_EQ(XClearArea(dpy, 0, 0, 0, 1, 1, True), 0);
    EXPECT_EQ(XClearArea(dpy, 999, 0, 0, 1, 1, True), 0);
    EXPECT_TRUE(drain().empty()) << "nothing queued for an invalid window";
}

// The pixels must arrive unchanged under every function listed, including noop and clear; the clip
// of the GC still applies.
TEST_F(GcTest, CopyAreaIsExactWhateverTheFunction) {
    const Pixmap source = XCreatePixmap(dpy, w, 8, 8, 32);
    DrawableImpl& pixels = *lookup(source);
    // Each pixel gets its own value, so a shift by one column or row is noticed. Green and blue
    // are equal in each of them, so none can be mistaken for the teal background.
    for (int i = 0; i < 64; ++i)
        pixels.bits[i] = 0x010101u * uint32_t(i * 3) + 0x0A0000;
    XRectangle clip{2, 12, 2, 2}; // at the origin (10, 10): x 12..13, y 22..23
    struct Row {
        const char* name;
        int function;
        bool clipped;
    };
    const Row rows[] = {{"copy", GXcopy, false},     {"xor", GXxor, false},
                        {"invert", GXinvert, false}, {"clear", GXclear, false},
                        {"noop", GXnoop, false},     {"copy under a clip", GXcopy, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh(kTeal);
        XSetFunction(dpy, gc, row.function);
        if (row.clipped) XSetClipRectangles(dpy, gc, 10, 10, &clip, 1, Unsorted);
        // Takes 6 x 5 pixels from (1,2) of the source to (10,20), so the window changes at x 10 to
        // 15 and y 20 to 24.
        EXPECT_EQ(XCopyArea(dpy, source, w, gc, 1, 2, 6, 5, 10, 20), 1);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool copied = x >= 10 && x < 16 && y >= 20 && y < 25;
                const bool visible = !row.clipped || (x >= 12 && x < 14 && y >= 22 && y < 24);
                // Maps a window position back to the source, 8 pixels per row: (10,20) reads index
                // 2 * 8 + 1 = 17, the source's (1,2).
                const uint32_t want =
                    copied && visible ? pixels.bits[(y - 20 + 2) * 8 + x - 10 + 1] : kTeal;
                // Stops at the first wrong pixel, which would otherwise be reported up to 1600
                // times.
                ASSERT_EQ(pixel(w, x, y), want) << "at " << x << "," << y;
            }
    }
    EXPECT_EQ(XCopyArea(dpy, 999, w, gc, 0, 0, 4, 4, 0, 0), 0);
    EXPECT_EQ(XCopyArea(dpy, source, 999, gc, 0, 0, 4, 4, 0, 0), 0);
}

// Covers bad drawables and too few points. Singular calls report failure with 0, while the two
// plural calls tested return 1 even on a bad drawable, so the return value there does not tell
// whether anything was drawn.
TEST_F(GcTest, FailuresReturnZeroAndDrawNothing) {
    const Pixmap freed = XCreatePixmap(dpy, w, 4, 4, 32);
    XFreePixmap(dpy, freed);
    XPoint points[] = {{0, 0}, {5, 5}, {0, 5}};
    XRectangle rect{0, 0, 5, 5};
    struct Row {
        const char* name;
        Draw draw;
        int ret;
    };
    const Row rows[] = {
        {"identifier 0",
         [](Display* d, Window, GC g) { return XFillRectangle(d, 0, g, 0, 0, 5, 5); }, 0},
        {"past the end", [](Display* d, Window, GC g) { return XDrawLine(d, 999, g, 0, 0, 5, 5); },
         0},
        {"freed pixmap",
         [&](Display* d, Window, GC g) { return XDrawRectangle(d, freed, g, 0, 0, 5, 5); }, 0},
        {"one-point polyline",
         [&](Display* d, Window w, GC g) { return XDrawLines(d, w, g, points, 1, 0); }, 0},
        {"two-point polygon",
         [&](Display* d, Window w, GC g) { return XFillPolygon(d, w, g, points, 2, Convex, 0); },
         0},
        {"plural form on a bad drawable still returns 1",
         [&](Display* d, Window, GC g) { return XFillRectangles(d, 999, g, &rect, 1); }, 1},
        {"plural points on a freed pixmap",
         [&](Display* d, Window, GC g) { return XDrawPoints(d, freed, g, points, 3, 0); }, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        EXPECT_EQ(row.draw(dpy, w, gc), row.ret);
        // For the polyline and polygon rows this shows that a refused shape leaves no partial
        // drawing; for the others, that a bad identifier does not fall back to this window.
        EXPECT_EQ(painted(w, kBlack), kNothing);
    }
}

// The order matters: drawing with a null GC has to work before the default GC is freed, so that
// the later zeros can be put down to the freeing.
TEST_F(GcTest, FreeingTheDefaultGcLeavesNullGcDrawingWithNothing) {
    GC default_gc = DefaultGC(dpy, 0);
    ASSERT_NE(default_gc, nullptr);
    EXPECT_EQ(XDrawPoint(dpy, w, nullptr, 1, 1), 1) << "a null GC means the default GC";
    EXPECT_EQ(pixel(w, 1, 1), kBlack);
    EXPECT_EQ(XFreeGC(dpy, default_gc), 1);
    EXPECT_EQ(DefaultGC(dpy, 0), nullptr);
    EXPECT_EQ(XDrawPoint(dpy, w, nullptr, 2, 2), 0);
    EXPECT_EQ(XFillRectangle(dpy, w, nullptr, 0, 0, 40, 40), 0);
    // Uses another pixel than (1,1), which is black already; white here shows that neither the
    // point nor the whole-window fill was drawn.
    EXPECT_EQ(pixel(w, 2, 2), kWhite);
    EXPECT_EQ(XFreeGC(dpy, default_gc), 0) << "already gone";
    EXPECT_EQ(XFreeGC(dpy, nullptr), 0);
    EXPECT_EQ(XDrawPoint(dpy, w, gc, 3, 3), 1) << "other GCs still draw";
}

} // namespace
