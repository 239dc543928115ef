// A thread waiting in XNextEvent leaves the display lock to other threads.
#include <gtest/gtest.h>

#include "x11_win32/x11_win32_internal.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Seen by a hook on the reader's thread when its pump takes the probe message: the reader is
// then inside XNextEvent, and can next only pump or wait.
std::atomic<bool> g_probe_taken{false};
UINT g_probe = 0;

LRESULT CALLBACK on_get_message(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0 && reinterpret_cast<const MSG*>(lparam)->message == g_probe) g_probe_taken = true;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(DisplayLock, AWaitingEventReaderDoesNotHoldTheLock) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    g_probe = RegisterWindowMessageW(L"hangscope-test-probe");
    std::promise<HWND> created;
    std::atomic<bool> returned{false};
    XEvent received{};
    std::thread reader([&] {
        const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 40, 30, 0, 0, 0);
        created.set_value(lookup(w)->hwnd);
        XNextEvent(dpy, &received); // the queue is empty: waits for this thread's messages
        returned = true;
    });
    const HWND hwnd = created.get_future().get();
    ASSERT_NE(hwnd, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, on_get_message, nullptr,
                                   GetWindowThreadProcessId(hwnd, nullptr));
    ASSERT_NE(hook, nullptr);
    PostMessageW(hwnd, g_probe, 0, 0);
    for (int i = 0; i < 3000 && !g_probe_taken; ++i)
        Sleep(10);
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(g_probe_taken) << "the reader never pumped its messages";

    // The sequence the service thread runs around its screenshot.
    auto locked = std::async(std::launch::async, [&] {
        XLockDisplay(dpy);
        unsigned width = 0, height = 0, border = 0, depth = 0;
        int x = 0, y = 0;
        Window root = 0;
        const Status status = XGetGeometry(dpy, 1, &root, &x, &y, &width, &height, &border, &depth);
        XUnlockDisplay(dpy);
        return status;
    });
    const bool done = locked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the lock sequence did not get through";
    EXPECT_FALSE(returned) << "the reader returned without an event";

    PostMessageW(hwnd, WM_CLOSE, 0, 0); // wakes the reader with a close request
    reader.join();
    EXPECT_EQ(locked.get(), 1);
    EXPECT_EQ(received.type, ClientMessage);
    XCloseDisplay(dpy);
}

} // namespace
