// The window procedure that turns messages into X events, the event queue and its readers.
#include "x11_win32_internal.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

uint32_t g_serial = 0;

namespace {

XEvent blank_event(int type, Window window) {
    XEvent event{};
    event.type = type;
    event.xany.window = window;
    return event;
}

// The close request as a client message of the WM_PROTOCOLS kind.
XEvent close_event(Window window, Atom protocol) {
    XEvent event = blank_event(ClientMessage, window);
    event.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        long(protocol ? protocol : XInternAtom(g_display, "WM_DELETE_WINDOW", False));
    return event;
}

int signed_low(LPARAM value) {
    return short(LOWORD(value));
}
int signed_high(LPARAM value) {
    return short(HIWORD(value));
}

// The members that key, button and motion events have in common.
template <class InputEvent> void fill_input(InputEvent& e, POINT client, POINT screen) {
    e.x = client.x;
    e.y = client.y;
    e.x_root = screen.x;
    e.y_root = screen.y;
    e.root = 1;
    e.state = state_mask();
    e.time = GetTickCount();
    e.same_screen = 1;
}

unsigned int button_of(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
        return Button1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
        return Button2;
    default:
        return Button3;
    }
}

// lparam holds the point in client coordinates.
void queue_pointer(HWND hwnd, Window window, int type, unsigned int button, LPARAM lparam) {
    const POINT client{signed_low(lparam), signed_high(lparam)};
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    XEvent event = blank_event(type, window);
    if (type == MotionNotify) {
        fill_input(event.xmotion, client, screen);
    } else {
        fill_input(event.xbutton, client, screen);
        event.xbutton.button = button;
    }
    enqueue(event);
}

// lparam holds the point in screen coordinates; the events carry no root position.
void queue_wheel(HWND hwnd, Window window, WPARAM wparam, LPARAM lparam) {
    POINT point{signed_low(lparam), signed_high(lparam)};
    ScreenToClient(hwnd, &point);
    const int delta = short(HIWORD(wparam));
    const unsigned int button = delta > 0 ? Button4 : Button5;
    for (int click = wheel_clicks(delta); click > 0; --click)
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent event = blank_event(type, window);
            fill_input(event.xbutton, point, POINT{0, 0});
            event.xbutton.button = button;
            enqueue(event);
        }
}

void queue_key(HWND hwnd, Window window, UINT message, KeySym keysym, WPARAM wparam,
               LPARAM lparam) {
    const bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    XEvent event = blank_event(press ? KeyPress : KeyRelease, window);
    event.xkey.keycode = unsigned(wparam);
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(hwnd, &point);
    fill_input(event.xkey, point, POINT{0, 0});
    enqueue(event);
    record_key(g_serial, keysym, press, wparam, lparam);
}

void on_size(DrawableImpl& record, Window window, LPARAM lparam) {
    const int width = LOWORD(lparam);
    const int height = HIWORD(lparam);
    if (width == 0 || height == 0 || (width == record.width && height == record.height)) return;
    resize_dib(record, width, height);
    if (!(record.event_mask & StructureNotifyMask)) return;
    XEvent event = blank_event(ConfigureNotify, window);
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    enqueue(event);
}

void on_paint(HWND hwnd, DrawableImpl* record, Window window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (record && record->dc && dc)
        BitBlt(dc, 0, 0, record->width, record->height, record->dc, 0, 0, SRCCOPY);
    EndPaint(hwnd, &paint);
    if (!record || !(record->event_mask & ExposureMask)) return;
    XEvent event = blank_event(Expose, window);
    event.xexpose.x = paint.rcPaint.left;
    event.xexpose.y = paint.rcPaint.top;
    event.xexpose.width = std::max(0, int(paint.rcPaint.right - paint.rcPaint.left));
    event.xexpose.height = std::max(0, int(paint.rcPaint.bottom - paint.rcPaint.top));
    enqueue(event);
}

// Removes the first queued event that matches; the others keep their order.
bool take_first(const std::function<bool(const XEvent&)>& matches, XEvent* event_return) {
    LayerLock lock(g_mu);
    pump_messages();
    if (!g_display) return false;
    auto& queue = g_display->events;
    const auto found = std::find_if(queue.begin(), queue.end(), matches);
    if (found == queue.end()) return false;
    if (event_return) *event_return = *found;
    queue.erase(found);
    return true;
}

} // namespace

unsigned int state_mask() {
    unsigned int state = 0;
    if (GetKeyState(VK_SHIFT) < 0) state |= ShiftMask;
    if (GetKeyState(VK_CAPITAL) & 1) state |= LockMask;
    if (GetKeyState(VK_CONTROL) < 0) state |= ControlMask;
    if (GetKeyState(VK_MENU) < 0) state |= Mod1Mask;
    if (GetKeyState(VK_LBUTTON) < 0) state |= Button1Mask;
    if (GetKeyState(VK_MBUTTON) < 0) state |= Button2Mask;
    if (GetKeyState(VK_RBUTTON) < 0) state |= Button3Mask;
    return state;
}

long mask_for_type(int type) {
    switch (type) {
    case KeyPress:
        return KeyPressMask;
    case KeyRelease:
        return KeyReleaseMask;
    case ButtonPress:
        return ButtonPressMask;
    case ButtonRelease:
        return ButtonReleaseMask;
    case MotionNotify:
        return PointerMotionMask;
    case Expose:
        return ExposureMask;
    case ConfigureNotify:
        return StructureNotifyMask;
    default:
        return 0;
    }
}

int wheel_clicks(int delta) {
    const int magnitude = std::abs(delta);
    return magnitude >= 240 ? magnitude / 120 : 1;
}

void enqueue(XEvent event) {
    event.xany.serial = ++g_serial;
    event.xany.send_event = 0;
    event.xany.display = g_display;
    if (g_display) g_display->events.push_back(event);
}

void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            enqueue(close_event(0, 0));
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Zero while CreateWindowExW runs: such a window is unregistered.
    const Window window = Window(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    DrawableImpl* record = lookup(window);
    switch (message) {
    case WM_DESTROY:
        return 0;
    case WM_SIZE:
        if (record) on_size(*record, window, lparam);
        return 0;
    case WM_PAINT:
        on_paint(hwnd, record, window);
        return 0;
    case WM_CLOSE: {
        XEvent event = close_event(window, record ? record->wm_protocol : 0);
        event.xclient.data.l[1] = long(GetTickCount());
        enqueue(event);
        return 0; // the window stays until the program destroys it
    }
    case WM_MOUSEMOVE:
        queue_pointer(hwnd, window, MotionNotify, 0, lparam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // only with CS_DBLCLKS; on X the second press is a press too
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        SetCapture(hwnd);
        queue_pointer(hwnd, window, ButtonPress, button_of(message), lparam);
        return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        if (!(wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
        queue_pointer(hwnd, window, ButtonRelease, button_of(message), lparam);
        return 0;
    case WM_MOUSEWHEEL:
        queue_wheel(hwnd, window, wparam, lparam);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Mapped keys never reach default processing: no window menu, no Alt+F4 close.
        if (const KeySym keysym = keysym_for_message(wparam, lparam)) {
            queue_key(hwnd, window, message, keysym, wparam, lparam);
            return 0;
        }
        break;
    // System keys yield their key events only. The default handling of these would run the
    // window menu's modal loop inside this call, while the layer lock is held: the service
    // thread would wait for the lock, and keys would go to the menu.
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
    case WM_CONTEXTMENU:
        return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_KEYMENU || (wparam & 0xFFF0) == SC_MOUSEMENU) return 0;
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int XSelectInput(Display*, Window w, long event_mask) {
    LayerLock lock(g_mu);
    if (DrawableImpl* record = lookup(w)) record->event_mask = uint32_t(event_mask);
    return 1;
}

int XPending(Display*) {
    LayerLock lock(g_mu);
    pump_messages();
    return g_display ? int(g_display->events.size()) : 0;
}

int XNextEvent(Display*, XEvent* event_return) {
    for (;;) {
        {
            LayerLock lock(g_mu);
            pump_messages();
            if (g_display && !g_display->events.empty()) {
                if (event_return) *event_return = g_display->events.front();
                g_display->events.pop_front();
                return 0;
            }
        }
        WaitMessage(); // without the lock, so other threads can use the layer meanwhile
    }
}

int XPeekEvent(Display* display, XEvent* event_return) {
    XEvent event;
    XNextEvent(display, &event);
    LayerLock lock(g_mu);
    if (g_display) g_display->events.push_front(event);
    if (event_return) *event_return = event;
    return 0;
}

Bool XCheckTypedEvent(Display*, int event_type, XEvent* event_return) {
    return take_first([event_type](const XEvent& e) { return e.type == event_type; }, event_return);
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event_return) {
    return take_first(
        [event_mask](const XEvent& e) { return (mask_for_type(e.type) & event_mask) != 0; },
        event_return);
}
