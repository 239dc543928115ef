// Virtual keys to keysyms, the text of key presses, and keysym names.
#include "layer_fixture.h"

#include <psapi.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using KeyTest = LayerTest;

LPARAM key_lparam(UINT vk, bool release, bool extended = false) {
    LPARAM value = 1 | LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    if (extended) value |= LPARAM(1) << 24;
    if (release) value |= LPARAM(3) << 30;
    return value;
}

struct Lookup {
    int count;
    std::string text;
    KeySym keysym;
};

Lookup look_up(XEvent& event, int buffer_size = 31) {
    char buffer[32] = {};
    KeySym keysym = 12345;
    const int count = XLookupString(&event.xkey, buffer, buffer_size, &keysym, nullptr);
    return Lookup{count, std::string(buffer, size_t(std::max(count, 0))), keysym};
}

class KeyMessages : public KeyTest {
  protected:
    void SetUp() override {
        KeyTest::SetUp();
        w = make_window();
        set_keys({});
    }
    void TearDown() override {
        set_keys({});
        KeyTest::TearDown();
    }
    XEvent key(UINT message, UINT vk, bool extended = false) {
        const bool release = message == WM_KEYUP || message == WM_SYSKEYUP;
        send(w, message, vk, key_lparam(vk, release, extended));
        const std::vector<XEvent> events = drain();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? XEvent{} : events[0];
    }
    Window w = 0;
};

TEST_F(KeyMessages, ReturnTypesACarriageReturnAndItsReleaseNothing) {
    XEvent press = key(WM_KEYDOWN, VK_RETURN);
    ASSERT_EQ(press.type, KeyPress);
    EXPECT_EQ(press.xkey.keycode, unsigned(VK_RETURN));
    EXPECT_EQ(press.xkey.root, 1u);
    EXPECT_EQ(press.xkey.same_screen, 1);
    const Lookup typed = look_up(press);
    EXPECT_EQ(typed.count, 1);
    EXPECT_EQ(typed.text, "\r");
    EXPECT_EQ(typed.keysym, 0xFF0Du);
    EXPECT_EQ(XLookupKeysym(&press.xkey, 0), 0xFF0Du);

    XEvent release = key(WM_KEYUP, VK_RETURN);
    ASSERT_EQ(release.type, KeyRelease);
    const Lookup released = look_up(release);
    EXPECT_EQ(released.count, 0);
    EXPECT_EQ(released.keysym, 0xFF0Du);

    XEvent copy = press; // the records hang on the serial, so a copy looks up the same
    EXPECT_EQ(look_up(copy).text, "\r");
}

TEST_F(KeyMessages, ShiftAndCapsLockOnLetters) {
    struct Row {
        const char* name;
        BYTE shift, caps;
        KeySym keysym;
        const char* text;
    } const rows[] = {
        {"plain", 0, 0, 0x61, "a"},
        {"shift", 0x80, 0, 0x41, "A"},
        {"caps lock", 0, 0x01, 0x41, "A"},
        {"caps lock and shift", 0x80, 0x01, 0x61, "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_keys({{VK_SHIFT, row.shift}, {VK_LSHIFT, row.shift}, {VK_CAPITAL, row.caps}});
        XEvent press = key(WM_KEYDOWN, 'A');
        const Lookup typed = look_up(press);
        EXPECT_EQ(typed.keysym, row.keysym);
        EXPECT_EQ(typed.text, row.text);
        EXPECT_EQ(press.xkey.state & (ShiftMask | LockMask),
                  (row.shift ? unsigned(ShiftMask) : 0u) | (row.caps ? unsigned(LockMask) : 0u));
    }
}

TEST_F(KeyMessages, KeypadEnterAndShiftTab) {
    struct Row {
        const char* name;
        UINT vk;
        bool extended;
        BYTE shift;
        KeySym keysym;
    } const rows[] = {
        {"keypad enter", VK_RETURN, true, 0, 0xFF8D},
        {"tab", VK_TAB, false, 0, 0xFF09},
        {"shift tab", VK_TAB, false, 0x80, 0xFE20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_keys({{VK_SHIFT, row.shift}});
        XEvent press = key(WM_KEYDOWN, row.vk, row.extended);
        EXPECT_EQ(look_up(press).keysym, row.keysym);
    }
}

TEST_F(KeyMessages, ZeroLengthBufferStillGivesTheKeysym) {
    XEvent press = key(WM_KEYDOWN, 'Q');
    const Lookup none = look_up(press, 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.keysym, 0x71u);
    KeySym keysym = 0;
    EXPECT_EQ(XLookupString(&press.xkey, nullptr, 8, &keysym, nullptr), 0);
    EXPECT_EQ(keysym, 0x71u);
    EXPECT_EQ(XLookupString(&press.xkey, nullptr, 8, nullptr, nullptr), 0);
}

// Holding a key down for an hour queues some 100,000 events: their records must not pile up,
// while the text of any event a reader still holds is found.
TEST_F(KeyMessages, KeyRecordsStayBoundedOverTwentyThousandEvents) {
    // Straight through the window procedure: the press is the last event queued, and the
    // queue is emptied now and then, as a reader would.
    auto press_and_release = [&](UINT vk) {
        send(w, WM_KEYDOWN, vk, key_lparam(vk, false));
        const XEvent press = dpy->events.back();
        send(w, WM_KEYUP, vk, key_lparam(vk, true));
        if (dpy->events.size() > 1000) dpy->events.clear();
        return press;
    };
    // The working set: Wine reports no private-bytes figure, but resident pages it does.
    auto resident_bytes = [] {
        PROCESS_MEMORY_COUNTERS counters{};
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        return size_t(counters.WorkingSetSize);
    };
    XEvent first = press_and_release('A');
    ASSERT_EQ(first.type, KeyPress);
    for (int i = 0; i < 600; ++i) // the queue reaches its working size
        press_and_release('B' + i % 20);
    const size_t before = resident_bytes();
    XEvent recent{};
    for (int i = 0; i < 10000; ++i) { // 20,000 key events
        const XEvent press = press_and_release('A' + i % 26);
        if (i == 9000) recent = press;
    }
    const size_t after = resident_bytes();
    // Kept for ever, the records took about 2 MB more.
    EXPECT_LT(double(after) - double(before), 512.0 * 1024)
        << "resident bytes " << before << " -> " << after;
    const Lookup held = look_up(recent);
    EXPECT_EQ(held.count, 1) << "2,000 events later the text is still there";
    EXPECT_EQ(held.text, std::string(1, char('a' + 9000 % 26)));
    EXPECT_EQ(look_up(first).count, 0) << "21,200 events later the record is gone";
    EXPECT_EQ(look_up(first).keysym, 0u);
}

TEST_F(KeyMessages, UnmappedKeysAndOtherEventsHaveNoKeyRecords) {
    send(w, WM_KEYDOWN, VK_LWIN, key_lparam(VK_LWIN, false));
    EXPECT_EQ(drain().size(), 0u);
    send(w, WM_CLOSE, 0, 0);
    std::vector<XEvent> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(look_up(events[0]).count, 0);
    EXPECT_EQ(look_up(events[0]).keysym, 0u);
    EXPECT_EQ(XLookupKeysym(&events[0].xkey, 0), 0u);
}

TEST(KeysymTable, VirtualKeysMapAsOnAUsKeyboard) {
    struct Row {
        unsigned vk;
        bool extended, shift, caps;
        KeySym keysym;
    } const rows[] = {
        {VK_BACK, false, false, false, 0xFF08},
        {VK_TAB, false, true, false, 0xFE20},
        {VK_RETURN, false, false, false, 0xFF0D},
        {VK_RETURN, true, false, false, 0xFF8D},
        {VK_SHIFT, false, false, false, 0xFFE1},
        {VK_CONTROL, false, false, false, 0xFFE3},
        {VK_MENU, false, false, false, 0xFFE9},
        {VK_CAPITAL, false, false, false, 0xFFE5},
        {VK_ESCAPE, false, false, false, 0xFF1B},
        {VK_SPACE, false, true, false, 0x20},
        {VK_PRIOR, false, false, false, 0xFF55},
        {VK_NEXT, false, false, false, 0xFF56},
        {VK_END, false, false, false, 0xFF57},
        {VK_HOME, false, false, false, 0xFF50},
        {VK_LEFT, false, false, false, 0xFF51},
        {VK_UP, false, false, false, 0xFF52},
        {VK_RIGHT, false, false, false, 0xFF53},
        {VK_DOWN, false, false, false, 0xFF54},
        {VK_INSERT, false, false, false, 0xFF63},
        {VK_DELETE, false, false, false, 0xFFFF},
        {'0', false, false, false, 0x30},
        {'9', false, true, false, 0x39},
        {'A', false, false, false, 0x61},
        {'Z', false, true, false, 0x5A},
        {'M', false, false, true, 0x4D},
        {'M', false, true, true, 0x6D},
        {VK_NUMPAD0, false, false, false, 0xFFB0},
        {VK_NUMPAD9, false, false, false, 0xFFB9},
        {VK_MULTIPLY, false, false, false, 0xFFAA},
        {VK_ADD, false, false, false, 0xFFAB},
        {VK_SUBTRACT, false, false, false, 0xFFAD},
        {VK_DECIMAL, false, false, false, 0xFFAE},
        {VK_DIVIDE, false, false, false, 0xFFAF},
        {VK_F1, false, false, false, 0xFFBE},
        {VK_F24, false, false, false, 0xFFD5},
        {VK_OEM_1, false, false, false, 0x3B},
        {VK_OEM_1, false, true, false, 0x3A},
        {VK_OEM_PLUS, false, true, false, 0x2B},
        {VK_OEM_COMMA, false, true, false, 0x3C},
        {VK_OEM_MINUS, false, true, false, 0x5F},
        {VK_OEM_PERIOD, false, false, false, 0x2E},
        {VK_OEM_2, false, true, false, 0x3F},
        {VK_OEM_3, false, true, false, 0x7E},
        {VK_OEM_4, false, false, false, 0x5B},
        {VK_OEM_5, false, true, false, 0x7C},
        {VK_OEM_6, false, true, false, 0x7D},
        {VK_OEM_7, false, false, true, 0x27},
        {VK_OEM_7, false, true, false, 0x22},
        {VK_LWIN, false, false, false, 0},
        {VK_F24 + 1, false, false, false, 0},
        {VK_SEPARATOR, false, false, false, 0},
        {'@', false, false, false, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(keysym_for_vk(row.vk, row.extended, row.shift, row.caps), row.keysym)
            << "vk 0x" << std::hex << row.vk << " shift " << row.shift << " caps " << row.caps;
}

TEST(KeysymNames, StringToKeysym) {
    struct Row {
        const char* name;
        KeySym keysym;
    } const rows[] = {
        {"a", 0x61},           {"space", 0x20},       {"F1", 0},          {"", 0},
        {nullptr, 0},          {"Return", 0xFF0D},    {"return", 0},      {"\xFF", 0xFF},
        {"BackSpace", 0xFF08}, {"Page_Down", 0xFF56}, {"Delete", 0xFFFF}, {"KP_Enter", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(XStringToKeysym(row.name), row.keysym) << (row.name ? row.name : "(null)");
}

TEST(KeysymNames, KeysymToString) {
    struct Row {
        KeySym keysym;
        const char* name; // null: no name
    } const rows[] = {
        {0x20, " "},        {0x7E, "~"},           {0x1F, nullptr},    {0x7F, nullptr},
        {0xFFC8, "F11"},    {0xFFBE, "F1"},        {0xFFE0, "F35"},    {0xFFE1, nullptr},
        {0xFF0D, "Return"}, {0xFF56, "Page_Down"}, {0xFFFF, "Delete"}, {0xFF8D, nullptr},
    };
    for (const Row& row : rows) {
        const char* name = XKeysymToString(row.keysym);
        if (!row.name)
            EXPECT_EQ(name, nullptr) << row.keysym;
        else
            EXPECT_STREQ(name, row.name) << row.keysym;
    }
}

TEST(KeysymNames, EachThreadHasItsOwnBuffer) {
    const char* mine = XKeysymToString(0xFF0D);
    std::string theirs;
    std::thread other([&] { theirs = XKeysymToString(0xFF09); });
    other.join();
    EXPECT_EQ(theirs, "Tab");
    EXPECT_STREQ(mine, "Return");
}

} // namespace
