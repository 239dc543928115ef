// Window messages through the real Win32 message path, and the event queue's discipline.
#include "layer_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

constexpr long kApplicationMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                                  PointerMotionMask | ExposureMask | StructureNotifyMask;
static_assert(kApplicationMask == 163917);

using EventTest = LayerTest;

int count_type(const std::vector<XEvent>& events, int type) {
    int n = 0;
    for (const XEvent& e : events)
        n += e.type == type;
    return n;
}

std::string types(const std::vector<XEvent>& events) {
    std::string text;
    for (const XEvent& e : events)
        text += std::to_string(e.type) + " ";
    return text;
}

LPARAM point_lparam(int x, int y) {
    return MAKELPARAM(WORD(short(x)), WORD(short(y)));
}

TEST_F(EventTest, ResizeWithTheApplicationMaskGivesOneConfigureAndAnExpose) {
    // Above the system's minimum window size, so the window gets the size it asks for.
    const Window w = make_window(200, 120);
    XSelectInput(dpy, w, kApplicationMask);
    XMapWindow(dpy, w);
    const std::vector<XEvent> mapped = drain();
    EXPECT_EQ(count_type(mapped, ConfigureNotify), 0) << types(mapped);
    EXPECT_GE(count_type(mapped, Expose), 1) << types(mapped);

    XResizeWindow(dpy, w, 240, 150);
    const std::vector<XEvent> events = drain();
    ASSERT_EQ(count_type(events, ConfigureNotify), 1) << types(events);
    size_t i = 0;
    while (events[i].type != ConfigureNotify)
        ++i;
    const XConfigureEvent& c = events[i].xconfigure;
    EXPECT_EQ(c.window, w);
    EXPECT_EQ(c.event, w);
    EXPECT_EQ(c.width, 240);
    EXPECT_EQ(c.height, 150);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.border_width, 0);
    EXPECT_EQ(c.display, dpy);
    // The whole client area is repainted after a resize (the class redraws on size changes).
    bool exposed = false;
    for (size_t j = i + 1; j < events.size(); ++j)
        if (events[j].type == Expose) {
            const XExposeEvent& e = events[j].xexpose;
            EXPECT_EQ(e.window, w);
            EXPECT_EQ(e.count, 0);
            exposed = exposed || (e.x == 0 && e.y == 0 && e.width == 240 && e.height == 150);
        }
    EXPECT_TRUE(exposed) << types(events);
    expect_rising_serials(events);
}

TEST_F(EventTest, SizeMessagesThatChangeNothingQueueNothing) {
    const Window w = make_window(100, 50);
    XSelectInput(dpy, w, kApplicationMask);
    const HBITMAP bitmap = lookup(w)->bitmap;
    struct Row {
        const char* name;
        int width, height;
    } const rows[] = {{"same size", 100, 50}, {"minimised", 0, 0}, {"zero width", 0, 50}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        send(w, WM_SIZE, row.width ? SIZE_RESTORED : SIZE_MINIMIZED,
             MAKELPARAM(row.width, row.height));
        EXPECT_EQ(count_type(drain(), ConfigureNotify), 0);
        EXPECT_EQ(lookup(w)->bitmap, bitmap);
    }
    send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 20));
    const std::vector<XEvent> events = drain();
    ASSERT_EQ(count_type(events, ConfigureNotify), 1);
    EXPECT_EQ(lookup(w)->width, 30);
    EXPECT_EQ(lookup(w)->height, 20);
}

TEST_F(EventTest, WithoutAMaskInputAndCloseEventsStillArrive) {
    const Window w = make_window(100, 50);
    XMapWindow(dpy, w);
    XResizeWindow(dpy, w, 80, 60);
    const LRESULT scan = MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC) << 16;
    struct Row {
        const char* name;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        int type;
    } const rows[] = {
        {"key down", WM_KEYDOWN, VK_SPACE, 1 | scan, KeyPress},
        {"key up", WM_KEYUP, VK_SPACE, 1 | scan | (3u << 30), KeyRelease},
        {"system key down", WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29), KeyPress},
        {"button down", WM_RBUTTONDOWN, MK_RBUTTON, point_lparam(3, 4), ButtonPress},
        {"button up", WM_RBUTTONUP, 0, point_lparam(3, 4), ButtonRelease},
        {"motion", WM_MOUSEMOVE, 0, point_lparam(-2, 9), MotionNotify},
        {"close", WM_CLOSE, 0, 0, ClientMessage},
    };
    std::vector<XEvent> events = drain();
    EXPECT_EQ(events.size(), 0u) << types(events);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        send(w, row.message, row.wparam, row.lparam);
        const std::vector<XEvent> got = drain();
        ASSERT_EQ(got.size(), 1u) << types(got);
        EXPECT_EQ(got[0].type, row.type);
        EXPECT_EQ(got[0].xany.window, w);
        EXPECT_EQ(got[0].xany.display, dpy);
        EXPECT_EQ(got[0].xany.send_event, 0);
        events.push_back(got[0]);
    }
    expect_rising_serials(events);
    EXPECT_EQ(events[5].xmotion.x, -2);
    EXPECT_EQ(events[5].xmotion.y, 9);
    EXPECT_TRUE(IsWindow(hwnd_of(w))); // neither Alt+F4 nor the close request closed it
}

TEST_F(EventTest, CloseRequestCarriesTheProtocolAtomAndLeavesTheWindow) {
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    const Atom other = XInternAtom(dpy, "HS_OTHER_PROTOCOL", False);
    struct Row {
        const char* name;
        Atom set;
        Atom expected;
    } const rows[] = {{"no protocol set", 0, delete_window},
                      {"delete window set", delete_window, delete_window},
                      {"another atom first", other, other}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Window w = make_window();
        Atom list[2] = {row.set, delete_window};
        if (row.set) XSetWMProtocols(dpy, w, list, 2);
        XMapWindow(dpy, w);
        drain();
        PostMessageW(hwnd_of(w), WM_CLOSE, 0, 0);
        ASSERT_GE(XPending(dpy), 1) << "so that XNextEvent cannot wait for ever";
        XEvent event;
        XNextEvent(dpy, &event);
        ASSERT_EQ(event.type, ClientMessage);
        EXPECT_EQ(event.xclient.window, w);
        EXPECT_EQ(event.xclient.message_type, protocols);
        EXPECT_EQ(event.xclient.format, 32);
        EXPECT_EQ(Atom(event.xclient.data.l[0]), row.expected);
        EXPECT_NE(event.xclient.data.l[1], 0); // the time
        EXPECT_TRUE(IsWindowVisible(hwnd_of(w)));
        EXPECT_EQ(drain().size(), 0u);
    }
}

TEST_F(EventTest, UnregisteredWindowsGetInputButNoResizeOrPaintWork) {
    const Window w = make_window(200, 120);
    XSelectInput(dpy, w, kApplicationMask);
    Atom other = XInternAtom(dpy, "HS_OTHER_PROTOCOL", False);
    XSetWMProtocols(dpy, w, &other, 1);
    SetWindowLongPtrW(hwnd_of(w), GWLP_USERDATA, 0); // as while CreateWindowExW runs
    send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(50, 40));
    EXPECT_EQ(lookup(w)->width, 200);
    send(w, WM_CLOSE, 0, 0);
    send(w, WM_KEYDOWN, VK_ESCAPE, 1);
    const std::vector<XEvent> events = drain();
    ASSERT_EQ(events.size(), 2u) << types(events);
    EXPECT_EQ(events[0].type, ClientMessage);
    EXPECT_EQ(events[0].xclient.window, 0u);
    EXPECT_EQ(Atom(events[0].xclient.data.l[0]), XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    EXPECT_EQ(events[1].type, KeyPress);
    EXPECT_EQ(events[1].xkey.window, 0u);
}

// Alt+Space as the system delivers it: the key message, the character TranslateMessage makes of
// it, and the window-menu commands. None may reach the default handling, whose menu loop would
// run inside the layer's call with its lock held. The window lives on a thread of its own, so
// that a loop that never returns shows as a failure (the program then ends) and not as a hang.
TEST_F(EventTest, SystemKeysYieldKeyEventsAndNoWindowMenu) {
    struct Result {
        std::vector<XEvent> events;
        LRESULT key_menu, mouse_menu;
    };
    std::packaged_task<Result()> task([this] {
        const Window w = make_window();
        XMapWindow(dpy, w);
        const HWND hwnd = hwnd_of(w);
        const LPARAM alt_space = 1 | LPARAM(MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC)) << 16 |
                                 LPARAM(1) << 29;               // the Alt context bit
        PostMessageW(hwnd, WM_SYSKEYDOWN, VK_SPACE, alt_space); // translated: WM_SYSCHAR
        Result r;
        r.events = drain();
        XLockDisplay(dpy);
        r.key_menu = SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        r.mouse_menu = SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, 0);
        XUnlockDisplay(dpy);
        XDestroyWindow(dpy, w);
        return r;
    });
    std::future<Result> result = task.get_future();
    std::thread owner(std::move(task));
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "a system key ran a modal loop that did not return";
        std::fflush(stdout);
        std::_Exit(1); // the loop holds the layer lock: nothing could be cleaned up
    }
    owner.join();
    const Result r = result.get();
    EXPECT_EQ(r.key_menu, 0);
    EXPECT_EQ(r.mouse_menu, 0);
    ASSERT_EQ(r.events.size(), 1u) << types(r.events);
    EXPECT_EQ(r.events[0].type, KeyPress);
    EXPECT_EQ(r.events[0].xkey.keycode, unsigned(VK_SPACE));
}

TEST_F(EventTest, QuitMessageBecomesTheCloseMessageOfWindowZero) {
    make_window();
    PostQuitMessage(0);
    ASSERT_GE(XPending(dpy), 1) << "so that XNextEvent cannot wait for ever";
    XEvent event;
    XNextEvent(dpy, &event);
    ASSERT_EQ(event.type, ClientMessage);
    EXPECT_EQ(event.xclient.window, 0u);
    EXPECT_EQ(event.xclient.message_type, XInternAtom(dpy, "WM_PROTOCOLS", True));
    EXPECT_EQ(event.xclient.format, 32);
    EXPECT_EQ(Atom(event.xclient.data.l[0]), XInternAtom(dpy, "WM_DELETE_WINDOW", True));
    EXPECT_EQ(event.xclient.data.l[1], 0);
}

TEST_F(EventTest, WheelDeltasBecomePressReleasePairs) {
    const Window w = make_window();
    POINT at{5, 7};
    ClientToScreen(hwnd_of(w), &at);
    struct Row {
        int delta;
        unsigned button;
        int pairs;
    } const rows[] = {{120, Button4, 1}, {-360, Button5, 3}, {0, Button5, 1}, {200, Button4, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE("delta " + std::to_string(row.delta));
        send(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(row.delta))), point_lparam(at.x, at.y));
        const std::vector<XEvent> events = drain();
        ASSERT_EQ(events.size(), size_t(2 * row.pairs)) << types(events);
        for (size_t i = 0; i < events.size(); ++i) {
            const XButtonEvent& b = events[i].xbutton;
            EXPECT_EQ(b.type, i % 2 ? ButtonRelease : ButtonPress);
            EXPECT_EQ(b.button, row.button);
            EXPECT_EQ(b.x, 5);
            EXPECT_EQ(b.y, 7);
            EXPECT_EQ(b.x_root, 0);
            EXPECT_EQ(b.root, 1u);
            EXPECT_EQ(b.same_screen, 1);
        }
        expect_rising_serials(events);
    }
}

TEST_F(EventTest, ButtonsCarryTheirStateBitOnPressOnly) {
    const Window w = make_window();
    POINT screen{12, 34};
    ClientToScreen(hwnd_of(w), &screen);
    struct Row {
        const char* name;
        UINT down, up;
        int vk;
        WPARAM mk;
        unsigned button, mask;
    } const rows[] = {
        {"left", WM_LBUTTONDOWN, WM_LBUTTONUP, VK_LBUTTON, MK_LBUTTON, Button1, Button1Mask},
        {"middle", WM_MBUTTONDOWN, WM_MBUTTONUP, VK_MBUTTON, MK_MBUTTON, Button2, Button2Mask},
        {"right", WM_RBUTTONDOWN, WM_RBUTTONUP, VK_RBUTTON, MK_RBUTTON, Button3, Button3Mask},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_keys({{row.vk, 0x80}, {VK_SHIFT, 0x80}});
        send(w, row.down, row.mk, point_lparam(12, 34));
        EXPECT_EQ(GetCapture(), hwnd_of(w));
        set_keys({});
        send(w, row.up, 0, point_lparam(12, 34));
        EXPECT_EQ(GetCapture(), nullptr);
        const std::vector<XEvent> events = drain();
        ASSERT_EQ(events.size(), 2u) << types(events);
        const XButtonEvent& press = events[0].xbutton;
        const XButtonEvent& release = events[1].xbutton;
        EXPECT_EQ(press.type, ButtonPress);
        EXPECT_EQ(press.button, row.button);
        EXPECT_EQ(press.state, row.mask | ShiftMask);
        EXPECT_EQ(press.x, 12);
        EXPECT_EQ(press.y, 34);
        EXPECT_EQ(press.x_root, screen.x);
        EXPECT_EQ(press.y_root, screen.y);
        EXPECT_EQ(release.type, ButtonRelease);
        EXPECT_EQ(release.button, row.button);
        EXPECT_EQ(release.state, 0u);
    }
}

// Queue discipline on events placed straight into the queue.
class QueueTest : public LayerTest {
  protected:
    void put(int type, int tag) {
        XEvent event{};
        event.type = type;
        event.xany.window = Window(tag);
        enqueue(event);
    }
    std::string tags() {
        std::string text;
        for (const XEvent& e : dpy->events)
            text += std::to_string(e.xany.window);
        return text;
    }
};

TEST_F(QueueTest, CheckCallsTakeTheFirstMatchAndKeepTheOrder) {
    put(KeyPress, 1);
    put(Expose, 2);
    put(ClientMessage, 3);
    put(Expose, 4);
    put(ConfigureNotify, 5);
    XEvent event;
    ASSERT_TRUE(XCheckMaskEvent(dpy, ExposureMask, &event));
    EXPECT_EQ(event.xany.window, 2u);
    EXPECT_EQ(tags(), "1345");
    ASSERT_TRUE(XCheckTypedEvent(dpy, ConfigureNotify, &event));
    EXPECT_EQ(event.xany.window, 5u);
    EXPECT_EQ(tags(), "134");
    EXPECT_FALSE(XCheckTypedEvent(dpy, ButtonPress, &event));
    // Every mask bit: everything but the client message goes.
    while (XCheckMaskEvent(dpy, ~0L, &event))
        EXPECT_NE(event.type, ClientMessage);
    EXPECT_EQ(tags(), "3");
    ASSERT_TRUE(XCheckTypedEvent(dpy, ClientMessage, &event));
    EXPECT_EQ(event.xany.window, 3u);
    EXPECT_FALSE(XCheckTypedEvent(dpy, ClientMessage, &event));
    EXPECT_EQ(XPending(dpy), 0);
}

TEST_F(QueueTest, TypesMapOntoTheirMasks) {
    struct Row {
        int type;
        long mask;
    } const rows[] = {{KeyPress, KeyPressMask},
                      {KeyRelease, KeyReleaseMask},
                      {ButtonPress, ButtonPressMask},
                      {ButtonRelease, ButtonReleaseMask},
                      {MotionNotify, PointerMotionMask},
                      {Expose, ExposureMask},
                      {ConfigureNotify, StructureNotifyMask},
                      {EnterNotify, 0},
                      {MapNotify, 0},
                      {ClientMessage, 0},
                      {0, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(mask_for_type(row.type), row.mask) << "type " << row.type;
}

TEST_F(QueueTest, PeekThenNextGiveTheSameEventOnce) {
    put(MotionNotify, 7);
    put(KeyPress, 8);
    XEvent peeked, next;
    XPeekEvent(dpy, &peeked);
    EXPECT_EQ(XPending(dpy), 2);
    XNextEvent(dpy, &next);
    EXPECT_EQ(peeked.type, MotionNotify);
    EXPECT_EQ(next.type, MotionNotify);
    EXPECT_EQ(next.xany.serial, peeked.xany.serial);
    EXPECT_EQ(tags(), "8");
}

TEST_F(QueueTest, SerialsRiseAcrossCloseAndEventsWithoutDisplayAreDropped) {
    put(KeyPress, 1);
    const unsigned long before = dpy->events.back().xany.serial;
    XCloseDisplay(dpy);
    put(KeyPress, 2); // no display: dropped, but it takes a serial
    dpy = XOpenDisplay(nullptr);
    EXPECT_EQ(XPending(dpy), 0);
    put(KeyPress, 3);
    EXPECT_EQ(dpy->events.back().xany.serial, before + 2);
    EXPECT_EQ(XSync(dpy, True), 0); // discard empties the queue
    EXPECT_EQ(XPending(dpy), 0);
}

} // namespace
