// Atoms, the virtual-key to keysym table, the text typed by key presses, and keysym names.
#include "x11_win32_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::map<std::string, Atom> g_atoms;
std::map<Atom, std::string> g_atom_names;
Atom g_next_atom = 100;

// The keysym and typed text of the most recent key events, in a ring indexed by serial: memory
// stays fixed however many keys are pressed, and an event's record lasts until kKeyRecords
// newer events have been queued, far more than a reader leaves waiting in the queue.
struct KeyRecord {
    uint32_t serial = 0; // 0: unused (serials start at 1)
    KeySym keysym = 0;
    uint8_t length = 0; // bytes of text; a release types none
    char text[31] = {};
};
constexpr size_t kKeyRecords = 4096;
KeyRecord g_key_text[kKeyRecords];

const KeyRecord* key_record(uint32_t serial) {
    const KeyRecord& record = g_key_text[serial % kKeyRecords];
    return serial != 0 && record.serial == serial ? &record : nullptr;
}

struct ShiftedPair {
    unsigned int vk;
    KeySym plain;
    KeySym shifted;
};

// Punctuation keys as on a US layout, whatever layout is active.
constexpr ShiftedPair kPunctuation[] = {
    {VK_OEM_1, 0x3B, 0x3A},     {VK_OEM_PLUS, 0x3D, 0x2B},   {VK_OEM_COMMA, 0x2C, 0x3C},
    {VK_OEM_MINUS, 0x2D, 0x5F}, {VK_OEM_PERIOD, 0x2E, 0x3E}, {VK_OEM_2, 0x2F, 0x3F},
    {VK_OEM_3, 0x60, 0x7E},     {VK_OEM_4, 0x5B, 0x7B},      {VK_OEM_5, 0x5C, 0x7C},
    {VK_OEM_6, 0x5D, 0x7D},     {VK_OEM_7, 0x27, 0x22},
};

struct NamedKeysym {
    const char* name;
    KeySym keysym;
};

// Names both ways; "space" only converts from its name.
constexpr NamedKeysym kNames[] = {
    {"BackSpace", 0xFF08}, {"Tab", 0xFF09},    {"Return", 0xFF0D},  {"Escape", 0xFF1B},
    {"Delete", 0xFFFF},    {"Home", 0xFF50},   {"Left", 0xFF51},    {"Up", 0xFF52},
    {"Right", 0xFF53},     {"Down", 0xFF54},   {"Page_Up", 0xFF55}, {"Page_Down", 0xFF56},
    {"End", 0xFF57},       {"Insert", 0xFF63}, {"space", 0x20},
};

// UTF-8 text of a key press in the active layout; empty for dead keys and non-characters.
std::string typed_text(WPARAM wparam, LPARAM lparam) {
    BYTE state[256];
    if (!GetKeyboardState(state)) return {};
    wchar_t units[8] = {};
    const int count = ToUnicodeEx(UINT(wparam), UINT((lparam >> 16) & 0xFF), state, units, 7, 0,
                                  GetKeyboardLayout(0));
    if (count <= 0) return {};
    char output[32] = {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, units, count, output, 31, nullptr, nullptr);
    if (length > 0) output[length] = '\0';
    return std::string(output);
}

KeySym recorded_keysym(uint32_t serial) {
    const KeyRecord* record = key_record(serial);
    return record ? record->keysym : 0;
}

} // namespace

KeySym keysym_for_vk(unsigned int vk, bool extended, bool shift, bool caps) {
    switch (vk) {
    case VK_BACK:
        return 0xFF08;
    case VK_TAB:
        return shift ? 0xFE20 : 0xFF09;
    case VK_RETURN:
        return extended ? 0xFF8D : 0xFF0D;
    case VK_SHIFT:
        return 0xFFE1;
    case VK_CONTROL:
        return 0xFFE3;
    case VK_MENU:
        return 0xFFE9;
    case VK_CAPITAL:
        return 0xFFE5;
    case VK_ESCAPE:
        return 0xFF1B;
    case VK_SPACE:
        return 0x20;
    case VK_PRIOR:
        return 0xFF55;
    case VK_NEXT:
        return 0xFF56;
    case VK_END:
        return 0xFF57;
    case VK_HOME:
        return 0xFF50;
    case VK_LEFT:
        return 0xFF51;
    case VK_UP:
        return 0xFF52;
    case VK_RIGHT:
        return 0xFF53;
    case VK_DOWN:
        return 0xFF54;
    case VK_INSERT:
        return 0xFF63;
    case VK_DELETE:
        return 0xFFFF;
    case VK_MULTIPLY:
        return 0xFFAA;
    case VK_ADD:
        return 0xFFAB;
    case VK_SUBTRACT:
        return 0xFFAD;
    case VK_DECIMAL:
        return 0xFFAE;
    case VK_DIVIDE:
        return 0xFFAF;
    default:
        break;
    }
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 'A' && vk <= 'Z') return shift != caps ? vk : vk + 0x20;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return 0xFFB0 + (vk - VK_NUMPAD0);
    if (vk >= VK_F1 && vk <= VK_F24) return 0xFFBE + (vk - VK_F1);
    for (const ShiftedPair& pair : kPunctuation)
        if (pair.vk == vk) return shift ? pair.shifted : pair.plain;
    return 0;
}

KeySym keysym_for_message(WPARAM wparam, LPARAM lparam) {
    return keysym_for_vk(unsigned(wparam), (lparam >> 24) & 1, GetKeyState(VK_SHIFT) < 0,
                         GetKeyState(VK_CAPITAL) & 1);
}

void record_key(uint32_t serial, KeySym keysym, bool press, WPARAM wparam, LPARAM lparam) {
    KeyRecord& record = g_key_text[serial % kKeyRecords];
    record = KeyRecord{};
    record.serial = serial;
    record.keysym = keysym;
    if (!press) return;
    const std::string text = typed_text(wparam, lparam);
    record.length = uint8_t(std::min(text.size(), sizeof record.text));
    std::memcpy(record.text, text.data(), record.length);
}

Atom XInternAtom(Display*, const char* atom_name, Bool only_if_exists) {
    LayerLock lock(g_mu);
    const std::string name = atom_name ? atom_name : "";
    const auto found = g_atoms.find(name);
    if (found != g_atoms.end()) return found->second;
    if (only_if_exists) return 0;
    const Atom atom = g_next_atom++;
    g_atoms[name] = atom;
    g_atom_names[atom] = name;
    return atom;
}

Status XInternAtoms(Display* display, char** names, int count, Bool only_if_exists,
                    Atom* atoms_return) {
    if (!names || !atoms_return) return 0;
    Status all = 1;
    for (int i = 0; i < count; ++i) {
        atoms_return[i] = XInternAtom(display, names[i], only_if_exists);
        if (!atoms_return[i]) all = 0;
    }
    return all;
}

int XChangeProperty(Display*, Window w, Atom, Atom, int, int, const unsigned char*, int) {
    LayerLock lock(g_mu);
    return lookup(w) ? 1 : 0;
}

char* XGetAtomName(Display*, Atom atom) {
    LayerLock lock(g_mu);
    const auto found = g_atom_names.find(atom);
    if (found == g_atom_names.end()) return nullptr;
    char* copy = static_cast<char*>(std::malloc(found->second.size() + 1));
    if (copy) std::memcpy(copy, found->second.c_str(), found->second.size() + 1);
    return copy;
}

Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(w);
    if (record && protocols && count > 0) record->wm_protocol = protocols[0];
    return 1;
}

int XLookupString(XKeyEvent* event_struct, char* buffer_return, int bytes_buffer,
                  KeySym* keysym_return, XComposeStatus*) {
    LayerLock lock(g_mu);
    const uint32_t serial = event_struct ? uint32_t(event_struct->serial) : 0;
    if (keysym_return) *keysym_return = event_struct ? recorded_keysym(serial) : 0;
    if (!event_struct || !buffer_return || bytes_buffer <= 0) return 0;
    const KeyRecord* record = key_record(serial);
    if (!record) return 0;
    const int count = std::min(bytes_buffer, int(record->length));
    std::memcpy(buffer_return, record->text, size_t(count));
    return count;
}

KeySym XLookupKeysym(XKeyEvent* key_event, int) {
    LayerLock lock(g_mu);
    return key_event ? recorded_keysym(uint32_t(key_event->serial)) : 0;
}

KeySym XStringToKeysym(const char* string) {
    if (!string || !*string) return 0;
    if (!string[1]) return static_cast<unsigned char>(string[0]);
    for (const NamedKeysym& entry : kNames)
        if (std::strcmp(entry.name, string) == 0) return entry.keysym;
    return 0;
}

char* XKeysymToString(KeySym keysym) {
    thread_local char buffer[16];
    for (const NamedKeysym& entry : kNames)
        if (entry.keysym == keysym && keysym != 0x20) {
            std::snprintf(buffer, sizeof buffer, "%s", entry.name);
            return buffer;
        }
    if (keysym >= 0xFFBE && keysym <= 0xFFE0)
        std::snprintf(buffer, sizeof buffer, "F%lu", keysym - 0xFFBD);
    else if (keysym >= 32 && keysym <= 126)
        std::snprintf(buffer, sizeof buffer, "%c", char(keysym));
    else
        return nullptr;
    return buffer;
}
