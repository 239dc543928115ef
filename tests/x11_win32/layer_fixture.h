// A fresh display of the Win32 layer for every test, and ways to reach its windows.
#pragma once

#include <gtest/gtest.h>

#include "x11_win32/x11_win32_internal.h"

#include <vector>

class LayerTest : public ::testing::Test {
  protected:
    // Closing first empties the drawable table, so the root is 1 and the first window 2.
    void SetUp() override {
        XCloseDisplay(nullptr);
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }
    void TearDown() override { XCloseDisplay(dpy); }

    Window make_window(unsigned width = 100, unsigned height = 50,
                       unsigned long background = 0x123456) {
        return XCreateSimpleWindow(dpy, 1, 20, 20, width, height, 0, 0, background);
    }
    static HWND hwnd_of(Window w) {
        const DrawableImpl* record = lookup(w);
        return record ? record->hwnd : nullptr;
    }
    static uint32_t pixel(Drawable d, int x, int y) {
        const DrawableImpl* record = lookup(d);
        return record->bits[y * record->width + x];
    }
    // The system delivers messages on the window's thread while a layer call holds the lock.
    void send(Window w, UINT message, WPARAM wparam, LPARAM lparam) {
        XLockDisplay(dpy);
        SendMessageW(hwnd_of(w), message, wparam, lparam);
        XUnlockDisplay(dpy);
    }
    // Every event the thread's messages produce, in queue order.
    std::vector<XEvent> drain() {
        std::vector<XEvent> events;
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            events.push_back(event);
        }
        return events;
    }
    // Sets the thread's key state as GetKeyState reports it (bit 7 down, bit 0 toggled).
    static void set_keys(std::initializer_list<std::pair<int, BYTE>> keys) {
        BYTE state[256] = {};
        for (const auto& [vk, value] : keys)
            state[vk] = value;
        SetKeyboardState(state);
    }

    Display* dpy = nullptr;
};

inline void expect_rising_serials(const std::vector<XEvent>& events) {
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LT(events[i - 1].xany.serial, events[i].xany.serial) << "event " << i;
}
