// Display, drawable identifiers, windows, pixmaps and the flush of the Win32 layer.
#include "layer_fixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using DisplayTest = LayerTest;

// The starting values differ from what a successful call is expected to write, so an output that
// XGetGeometry leaves alone shows up: a border still at 99 fails a check for 0.
struct Geometry {
    Status status = 0;
    Window root = 0;
    int x = -1, y = -1;
    unsigned width = 0, height = 0, border = 99, depth = 0;
};

// Returns the status together with the outputs, so a test can check that a call failed and also
// read the sizes that a destroyed or freed record still reports.
Geometry geometry(Display* dpy, Drawable d) {
    Geometry g;
    g.status = XGetGeometry(dpy, d, &g.root, &g.x, &g.y, &g.width, &g.height, &g.border, &g.depth);
    return g;
}

// The root holds identifier 1, so the window gets 2 and the pixmap 3. Destroying the window does
// not give 2 back: the next window gets 4.
TEST_F(DisplayTest, IdentifiersAreTablePositionsAndNeverReused) {
    EXPECT_EQ(XOpenDisplay(nullptr), dpy);
    const Geometry root = geometry(dpy, 1);
    EXPECT_EQ(root.status, 1);
    EXPECT_EQ(int(root.width), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(int(root.height), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(root.depth, 32u);

    const Window w = make_window(100, 50);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(XCreatePixmap(dpy, w, 8, 8, 24), 3u);
    EXPECT_EQ(XDestroyWindow(dpy, w), 1);
    // A destroyed window can no longer be mapped, yet its record still answers XGetGeometry with
    // status 1 and its last size, 100 x 50.
    EXPECT_EQ(XMapWindow(dpy, w), 0);
    const Geometry destroyed = geometry(dpy, w);
    EXPECT_EQ(destroyed.status, 1);
    EXPECT_EQ(destroyed.width, 100u);
    EXPECT_EQ(destroyed.height, 50u);
    EXPECT_EQ(destroyed.depth, 32u);
    EXPECT_EQ(destroyed.root, 1u);
    EXPECT_EQ(destroyed.border, 0u);
    EXPECT_EQ(make_window(), 4u);
}

// Creating calls need the open display: after a close, or given a null or stale display,
// they return 0 and create nothing (no record would ever be the root's identifier).
TEST_F(DisplayTest, CallsWithoutTheOpenDisplayCreateNothing) {
    // Keeps the pointer value past the close, so that the calls below can be given a display that
    // was once valid as well as a null one.
    Display* stale = dpy;
    XCloseDisplay(dpy);
    ASSERT_EQ(g_display, nullptr);
    for (Display* given : {static_cast<Display*>(nullptr), stale}) {
        SCOPED_TRACE(given ? "the closed display" : "a null display");
        EXPECT_EQ(XCreateSimpleWindow(given, 1, 0, 0, 30, 20, 0, 0, 0xFFFFFF), 0u);
        EXPECT_EQ(XCreatePixmap(given, 1, 8, 8, 24), 0u);
        EXPECT_EQ(XCreateBitmapFromData(given, 1, "\x01", 1, 1), 0u);
        EXPECT_EQ(XCreateGC(given, 1, 0, nullptr), nullptr);
        EXPECT_EQ(XLoadQueryFont(given, "fixed"), nullptr);
        EXPECT_EQ(XDrawPoint(given, 1, nullptr, 0, 0), 0);
        // Closing empties these tables, the root's record included, so a single record made by one
        // of the calls above would show here.
        EXPECT_TRUE(g_drawables.empty());
        EXPECT_TRUE(g_gcs.empty());
        EXPECT_TRUE(g_fonts.empty());
    }
    // Puts an open display back into the fixture's member, which the rest of the test uses.
    dpy = XOpenDisplay(nullptr);
    ASSERT_EQ(dpy, g_display);
    // With the display open the table is no longer empty, so the check for the null display
    // compares sizes instead.
    const size_t records = g_drawables.size();
    EXPECT_EQ(XCreateSimpleWindow(nullptr, 1, 0, 0, 30, 20, 0, 0, 0xFFFFFF), 0u)
        << "a null display, even while one is open";
    EXPECT_EQ(XCreatePixmap(nullptr, 1, 8, 8, 24), 0u);
    EXPECT_EQ(g_drawables.size(), records);
    // The root is 1 and this window gets 2, which shows that none of the failed calls used up an
    // identifier.
    EXPECT_EQ(XCreateSimpleWindow(dpy, 1, 0, 0, 30, 20, 0, 0, 0xFFFFFF), 2u);
}

// X's sides run from 1 to 32767; anything else fails before a bitmap or window is made.
TEST_F(DisplayTest, SizesOutsideTheXLimitFailAndWriteNothing) {
    // This window lives through all rows. Each invalid size is also tried on it as a resize, after
    // which it must still measure 100 x 50.
    const Window w = make_window(100, 50);
    // The tallest valid bitmap, 1 x 32767, takes one byte per row and so 32767 bytes; the widest,
    // 32767 x 1, takes 4096 bytes for its single row.
    const std::vector<char> data(40000, 0); // enough bytes for every valid row
    struct Row {
        unsigned width, height;
        bool valid;
    } const rows[] = {
        {0, 10, false},
        {10, 0, false},
        {32768, 1, false},
        {1, 32768, false},
        {100, unsigned(-20), false},
        {10, unsigned(-5), false},
        {unsigned(-1), 1, false},
        {32767, 1, true},
        {1, 32767, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        // Counted afresh for each row, because destroyed windows and freed pixmaps keep their
        // records and the table grows with every valid row.
        const size_t records = g_drawables.size();
        const Window made = XCreateSimpleWindow(dpy, 1, 0, 0, row.width, row.height, 0, 0, 0);
        const Pixmap pixmap = XCreatePixmap(dpy, 1, row.width, row.height, 24);
        const Pixmap bitmap = XCreateBitmapFromData(dpy, 1, data.data(), row.width, row.height);
        if (!row.valid) {
            EXPECT_EQ(made, 0u);
            EXPECT_EQ(pixmap, 0u);
            EXPECT_EQ(bitmap, 0u);
            EXPECT_EQ(g_drawables.size(), records);
            // Resizing must refuse the same sizes as creating does. A negative int arrives here as
            // a huge unsigned number: unsigned(-20) is 4294967276, far above 32767.
            EXPECT_EQ(XResizeWindow(dpy, w, row.width, row.height), 0);
            const Geometry g = geometry(dpy, w);
            EXPECT_EQ(g.width, 100u);
            EXPECT_EQ(g.height, 50u);
            continue;
        }
        // For valid sizes the pixmap alone must exist. The window and the bitmap are not checked,
        // and the clean-up below skips an identifier of 0.
        EXPECT_NE(pixmap, 0u);
        // XClearWindow also takes a pixmap in this layer. It returns 0 for a pixmap whose bitmap
        // has been freed, so 1 means that there is a bitmap to clear.
        EXPECT_EQ(XClearWindow(dpy, pixmap), 1);
        const Geometry g = geometry(dpy, pixmap);
        EXPECT_EQ(g.width, row.width);
        EXPECT_EQ(g.height, row.height);
        for (const Drawable d : {Drawable(made), pixmap, bitmap})
            if (d) {
                // A window's record has a window handle and a pixmap's has none. The choice
                // matters because XFreePixmap refuses windows and returns 0.
                if (lookup(d)->hwnd)
                    XDestroyWindow(dpy, d);
                else
                    XFreePixmap(dpy, d);
            }
    }
}

TEST_F(DisplayTest, ScreenFunctionsDescribeTheOneTrueColorScreen) {
    EXPECT_EQ(DefaultScreen(dpy), 0);
    EXPECT_EQ(RootWindow(dpy, 0), 1u);
    EXPECT_EQ(BlackPixel(dpy, 0), 0x000000u);
    EXPECT_EQ(WhitePixel(dpy, 0), 0xFFFFFFu);
    EXPECT_EQ(DefaultDepth(dpy, 0), 32);
    EXPECT_EQ(DefaultColormap(dpy, 0), 1u);
    EXPECT_EQ(DisplayWidth(dpy, 0), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(DisplayHeight(dpy, 0), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(DefaultGC(dpy, 0), dpy->default_gc);
    // A null display gives a null GC; the macro or function must not read default_gc through it.
    EXPECT_EQ(DefaultGC(nullptr, 0), nullptr);
    const Visual* visual = DefaultVisual(dpy, 0);
    // The visual has the same address as the display, so the fields checked below are read from
    // the start of the object dpy points to. Moving them within that object would break these
    // checks.
    ASSERT_EQ(static_cast<const void*>(visual), static_cast<const void*>(dpy));
    EXPECT_EQ(visual->visualid, 0x21u);
    EXPECT_EQ(visual->c_class, TrueColor);
    EXPECT_EQ(visual->red_mask, 0xFF0000u);
    EXPECT_EQ(visual->green_mask, 0x00FF00u);
    EXPECT_EQ(visual->blue_mask, 0x0000FFu);
    EXPECT_EQ(visual->bits_per_rgb, 8);
    EXPECT_EQ(visual->map_entries, 256);
}

// Freeing releases the bitmap but keeps the record. The order of the rows matters: "freed pixmap"
// repeats the call on the identifier that the row before it has just freed, and still expects 1.
// The last row uses p + 1, which is unassigned because p was the newest identifier.
TEST_F(DisplayTest, FreePixmapRefusesWindowsAndRootAndKeepsTheIdentifier) {
    const Window w = make_window();
    const Pixmap p = XCreatePixmap(dpy, w, 16, 4, 24);
    struct Row {
        const char* name;
        Drawable id;
        int expected;
    } const rows[] = {
        {"root", 1, 0},         {"window", w, 0}, {"pixmap", p, 1},
        {"freed pixmap", p, 1}, {"zero", 0, 0},   {"past the end", p + 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XFreePixmap(dpy, row.id), row.expected);
    }
    const DrawableImpl* freed = lookup(p);
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(freed->bits, nullptr);
    EXPECT_EQ(freed->dc, nullptr);
    // A freed pixmap reports width 0 but keeps its depth of 24, unlike a destroyed window, which
    // keeps its size.
    const Geometry g = geometry(dpy, p);
    EXPECT_EQ(g.status, 1);
    EXPECT_EQ(g.width, 0u);
    EXPECT_EQ(g.depth, 24u);
    // The refused calls on the root and the window must have left their bitmaps in place.
    EXPECT_NE(lookup(1)->bits, nullptr);
    EXPECT_NE(lookup(w)->bits, nullptr);
    EXPECT_EQ(XClearWindow(dpy, p), 0);
}

TEST_F(DisplayTest, AttributesFollowMappingAndTheSelectedMask) {
    const Window w = make_window(120, 70);
    const long mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                      ExposureMask | StructureNotifyMask;
    XSelectInput(dpy, w, mask);
    // The steps run in order on one window, each starting from the state the last one left. The
    // first does nothing and returns 1, so that a new window goes through the same checks.
    struct Step {
        const char* name;
        std::function<int()> action;
        int map_state;
    } const steps[] = {
        {"created", [] { return 1; }, IsUnmapped},
        {"mapped", [&] { return XMapWindow(dpy, w); }, IsViewable},
        {"unmapped", [&] { return XUnmapWindow(dpy, w); }, IsUnmapped},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(step.action(), 1);
        XWindowAttributes a;
        // Fills the structure with a nonzero pattern, so that a field the call does not write
        // cannot pass for the 0 or null expected below.
        std::memset(&a, 0x5A, sizeof a);
        ASSERT_EQ(XGetWindowAttributes(dpy, w, &a), 1);
        // The position is that of the whole window in screen coordinates, whereas the width and
        // height must be the 120 x 70 that was asked for.
        RECT outer;
        ASSERT_TRUE(GetWindowRect(hwnd_of(w), &outer));
        EXPECT_EQ(a.x, outer.left);
        EXPECT_EQ(a.y, outer.top);
        EXPECT_EQ(a.width, 120);
        EXPECT_EQ(a.height, 70);
        EXPECT_EQ(a.depth, 32);
        EXPECT_EQ(a.root, 1u);
        EXPECT_EQ(a.colormap, 1u);
        EXPECT_EQ(static_cast<void*>(a.visual), static_cast<void*>(dpy));
        EXPECT_EQ(a.map_state, step.map_state);
        EXPECT_EQ(a.all_event_masks, mask);
        EXPECT_EQ(a.your_event_mask, mask);
        EXPECT_EQ(a.border_width, 0);
        EXPECT_EQ(a.override_redirect, 0);
        EXPECT_EQ(a.screen, nullptr);
    }
    EXPECT_EQ(XGetWindowAttributes(dpy, w, nullptr), 0);
    XWindowAttributes pixmap_attributes;
    const Pixmap p = XCreatePixmap(dpy, w, 5, 6, 32);
    ASSERT_EQ(XGetWindowAttributes(dpy, p, &pixmap_attributes), 1);
    EXPECT_EQ(pixmap_attributes.x, 0); // no window handle: no screen position
    EXPECT_EQ(pixmap_attributes.width, 5);
}

// Each pixel gets its own value, y * 1000 + x, so a misplaced pixel can be told apart. The rows
// shrink from 100 to 60 pixels: a flat copy that ignored this would put the old pixel (60, 0),
// value 60, at (0, 1), where 1000 belongs. No value equals the background, 255, because x stays
// below 100.
TEST_F(DisplayTest, ResizeKeepsTheTopLeftBlockAndFillsWithTheBackground) {
    const uint32_t background = 0x0000FF;
    const Window w = make_window(100, 50, background);
    DrawableImpl* record = lookup(w);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            record->bits[y * 100 + x] = uint32_t(y * 1000 + x);

    ASSERT_EQ(XResizeWindow(dpy, w, 60, 80), 1);
    const Geometry g = geometry(dpy, w);
    ASSERT_EQ(g.width, 60u);
    ASSERT_EQ(g.height, 80u);
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 60; ++x) {
            // The new rows 50 to 79 have no old pixels and must hold the background.
            const uint32_t expected = y < 50 ? uint32_t(y * 1000 + x) : background;
            // The right side of && runs for each mismatch, so wrong counts them all while at most
            // five are printed.
            if (pixel(w, x, y) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixel(w, x, y);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(DisplayTest, ResizeToTheSameOrAnEmptySizeLeavesTheBitmap) {
    const Window w = make_window(40, 30);
    DrawableImpl* record = lookup(w);
    const HBITMAP bitmap = record->bitmap;
    struct Row {
        const char* name;
        int width, height;
    } const rows[] = {
        {"same size", 40, 30}, {"zero width", 0, 30}, {"zero height", 40, 0}, {"negative", -5, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Calls the helper directly with signed sizes. An unchanged bitmap handle shows that the
        // bitmap was not replaced, and the record must keep 40 x 30 as well.
        resize_dib(*record, row.width, row.height);
        EXPECT_EQ(record->bitmap, bitmap);
        EXPECT_EQ(record->width, 40);
        EXPECT_EQ(record->height, 30);
    }
}

TEST_F(DisplayTest, BitmapFromDataReadsLeastSignificantBitFirstWithPaddedRows) {
    // width 10: two bytes per row; byte 0 bit 0 is pixel (0, 0), byte 1 bit 1 is pixel (9, 0).
    const unsigned char data[] = {0x01, 0x02, 0x80, 0x03};
    // In the second row 0x80 sets bit 7, pixel 7, and 0x03 sets bits 0 and 1 of the next byte,
    // pixels 8 and 9, giving 0000000111. The six spare bits of each second byte are padding.
    const Pixmap p = XCreateBitmapFromData(dpy, 1, reinterpret_cast<const char*>(data), 10, 2);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(geometry(dpy, p).depth, 1u);
    const char* expected[] = {"1000000001", "0000000111"};
    for (int y = 0; y < 2; ++y) {
        std::string row;
        // A depth 1 pixmap stores 0 or 1 per pixel and not a colour, which is why adding the value
        // to '0' yields a digit.
        for (int x = 0; x < 10; ++x)
            row += char('0' + pixel(p, x, y));
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

TEST_F(DisplayTest, CloseAndReopenStartsAtTheRootAgainAndKeepsAtoms) {
    const Atom atom = XInternAtom(dpy, "HS_KEPT_ACROSS_CLOSE", False);
    const Window w = make_window();
    const HWND hwnd = hwnd_of(w);
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(XCloseDisplay(dpy), 0);
    // Closing the display also destroys the windows that are still open on it.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_display, nullptr);

    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    EXPECT_EQ(geometry(dpy, 1).status, 1);
    // Identifier 2 belonged to the window before the close. It must be unknown now, and the next
    // window gets it again.
    EXPECT_EQ(geometry(dpy, 2).status, 0);
    EXPECT_EQ(make_window(), 2u);
    // With True the call looks a name up without creating it, so getting the same atom proves that
    // the name outlived the close.
    EXPECT_EQ(XInternAtom(dpy, "HS_KEPT_ACROSS_CLOSE", True), atom);
    EXPECT_TRUE(dpy->events.empty());
    EXPECT_EQ(dpy->request, 0u);
}

// The calls fall into two groups: the first report an unknown identifier with 0, the others return
// 1 although they do nothing. A caller therefore cannot detect a bad identifier from the second
// group's result.
TEST_F(DisplayTest, InvalidIdentifiersReturnTheFailureValueAndChangeNothing) {
    const Window w = make_window();
    const size_t records = g_drawables.size();
    XWindowAttributes attributes;
    // Any nonzero value would do: it lets the check of wm_protocol below notice a protocol stored
    // on the wrong window.
    Atom protocol = 200;
    struct Row {
        const char* name;
        std::function<int(Window)> call;
        int failure;
    } const rows[] = {
        {"XMapWindow", [&](Window id) { return XMapWindow(dpy, id); }, 0},
        {"XUnmapWindow", [&](Window id) { return XUnmapWindow(dpy, id); }, 0},
        {"XDestroyWindow", [&](Window id) { return XDestroyWindow(dpy, id); }, 0},
        {"XResizeWindow", [&](Window id) { return XResizeWindow(dpy, id, 10, 10); }, 0},
        {"XMoveResizeWindow", [&](Window id) { return XMoveResizeWindow(dpy, id, 1, 1, 10, 10); },
         0},
        {"XClearWindow", [&](Window id) { return XClearWindow(dpy, id); }, 0},
        {"XGetWindowAttributes",
         [&](Window id) { return XGetWindowAttributes(dpy, id, &attributes); }, 0},
        {"XGetGeometry", [&](Window id) { return geometry(dpy, id).status; }, 0},
        {"XFreePixmap", [&](Window id) { return XFreePixmap(dpy, id); }, 0},
        {"XStoreName", [&](Window id) { return XStoreName(dpy, id, "x"); }, 1},
        {"XMoveWindow", [&](Window id) { return XMoveWindow(dpy, id, 5, 5); }, 1},
        {"XRaiseWindow", [&](Window id) { return XRaiseWindow(dpy, id); }, 1},
        {"XSetWindowBackground", [&](Window id) { return XSetWindowBackground(dpy, id, 7); }, 1},
        {"XSelectInput", [&](Window id) { return XSelectInput(dpy, id, ExposureMask); }, 1},
        {"XSetWMProtocols", [&](Window id) { return int(XSetWMProtocols(dpy, id, &protocol, 1)); },
         1},
    };
    for (const Row& row : rows)
        for (const Window id : {Window(0), Window(w + 1), Window(0xFFFFFFFF)}) {
            // The identifiers tried are 0, the first one not yet given out, and a very large one,
            // which covers both ends of the table lookup.
            SCOPED_TRACE(std::string(row.name) + " on " + std::to_string(id));
            EXPECT_EQ(row.call(id), row.failure);
            EXPECT_EQ(g_drawables.size(), records);
        }
    // The valid window must not have picked up the mask or the protocol meant for the unknown
    // identifiers.
    EXPECT_EQ(lookup(w)->event_mask, 0u);
    EXPECT_EQ(lookup(w)->wm_protocol, 0u);
    EXPECT_EQ(XCreateBitmapFromData(dpy, 1, "", 0, 0), 0u); // no such size
    EXPECT_EQ(XCreatePixmap(dpy, 1, 0, 5, 24), 0u);
    EXPECT_EQ(g_drawables.size(), records);
}

TEST_F(DisplayTest, FlushCountsRequestsAndCopiesMappedWindowsToTheScreen) {
    EXPECT_EQ(XFlush(dpy), 0);
    EXPECT_EQ(dpy->request, 1u);
    // The next request is the count plus one, here 1 + 1; without a display it is 0.
    EXPECT_EQ(XNextRequest(dpy), 2u);
    EXPECT_EQ(XNextRequest(nullptr), 0u);

    const Window w = make_window(64, 48, 0x000000);
    ASSERT_EQ(XMapWindow(dpy, w), 1);
    // Comes between mapping and filling: a repaint left over from the mapping that ran after the
    // fill could show the new colour early and fail the first GetPixel check.
    drain();
    // Writes to the window's own bitmap, not to the screen; XSync then has to copy it across.
    fill_pixels(*lookup(w), 0x3366CC);
    HDC screen = GetDC(hwnd_of(w));
    EXPECT_NE(GetPixel(screen, 10, 10), gdi_color(0x3366CC)); // drawing alone shows nothing
    EXPECT_EQ(XSync(dpy, False), 0);
    // GetPixel returns a COLORREF with red in the lowest byte, so 0x3366CC has to be compared as
    // 0xCC6633.
    EXPECT_EQ(GetPixel(screen, 10, 10), gdi_color(0x3366CC));
    // The last pixel of the 64 x 48 window, which shows that the copy reaches the far corner.
    EXPECT_EQ(GetPixel(screen, 63, 47), gdi_color(0x3366CC));
    ReleaseDC(hwnd_of(w), screen);
    // The count was 1 after the XFlush above, so the calls since then add exactly two. Adding a
    // counted call to this test changes the number.
    EXPECT_EQ(dpy->request, 3u);
}

TEST_F(DisplayTest, SmallCallsDoWhatTheyPromise) {
    const Window w = make_window(8, 8, 0x111111);
    // The bytes C3 A9 are the UTF-8 form of one character, so the title must come back as five
    // wide characters, not six.
    EXPECT_EQ(XStoreName(dpy, w, "h\xC3\xA9llo"), 1);
    wchar_t title[16] = {};
    GetWindowTextW(hwnd_of(w), title, 16);
    EXPECT_EQ(std::wstring(title), L"h\u00e9llo");
    // Setting the background just records the colour; the pixels change when XClearWindow paints
    // with it.
    EXPECT_EQ(XSetWindowBackground(dpy, w, 0xABCDEF), 1);
    EXPECT_EQ(pixel(w, 3, 3), 0x111111u); // nothing repainted yet
    EXPECT_EQ(XClearWindow(dpy, w), 1);
    EXPECT_EQ(pixel(w, 3, 3), 0xABCDEFu);
    // Starts at 7 so that the check can tell outputs set to 0 from outputs left alone. Joining
    // them with | gives 0 only if all three are 0.
    int values[3] = {7, 7, 7};
    EXPECT_EQ(XQueryExtension(dpy, "RENDER", &values[0], &values[1], &values[2]), False);
    EXPECT_EQ(values[0] | values[1] | values[2], 0);
    EXPECT_EQ(XInitThreads(), 1);
    const XErrorHandler handler = [](Display*, XErrorEvent*) { return 0; };
    const XErrorHandler before = XSetErrorHandler(handler);
    // Each call returns the handler it replaces, so this one checks that ours was installed and
    // also puts the earlier one back.
    EXPECT_EQ(XSetErrorHandler(before), handler);
    EXPECT_EQ(XFree(std::malloc(4)), 1);
    EXPECT_EQ(widen(nullptr), L"");
    // The length of 7 counts the zero byte and the letters after it, but the result must end at
    // the zero.
    EXPECT_EQ(widen("abc\0def", 7), L"abc");
}

} // namespace
