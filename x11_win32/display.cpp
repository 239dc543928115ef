// The display, the drawable table, backing bitmaps, windows and pixmaps, and the flush.
#include "x11_win32_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

Display* qkx::g_display = nullptr;
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
std::recursive_mutex g_mu;

namespace {

const wchar_t kWindowClass[] = L"QuillkitXWin32";

// Outer size of a top-level window whose client area is width x height.
SIZE outer_size(int width, int height) {
    RECT rect{0, 0, width, height};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

DrawableImpl* window_with_handle(Window w) {
    DrawableImpl* record = lookup(w);
    return record && record->hwnd ? record : nullptr;
}

void register_window_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // No CS_DBLCLKS: every press of a double click is a press, as on X.
    wc.style = CS_VREDRAW | CS_HREDRAW;
    wc.lpfnWndProc = wnd_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc); // fails harmlessly when the class exists from an earlier display
}

} // namespace

DrawableImpl* lookup(Drawable d) {
    if (d == 0 || d > g_drawables.size()) return nullptr;
    return g_drawables[d - 1].get();
}

bool make_dib(DrawableImpl& record, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return false;
    record.bits = static_cast<uint32_t*>(bits);
    record.dc = CreateCompatibleDC(nullptr);
    SelectObject(record.dc, bitmap);
    record.bitmap = bitmap;
    record.width = width;
    record.height = height;
    return true;
}

void free_dib(DrawableImpl& record) {
    if (record.dc) DeleteDC(record.dc);
    if (record.bitmap) DeleteObject(record.bitmap);
    record.dc = nullptr;
    record.bitmap = nullptr;
    record.bits = nullptr;
    record.width = 0;
    record.height = 0;
}

void fill_pixels(DrawableImpl& record, uint32_t pixel) {
    if (record.bits)
        std::fill(record.bits, record.bits + size_t(record.width) * size_t(record.height), pixel);
}

void copy_anchored(const uint32_t* from, int from_width, int from_height, uint32_t* to,
                   int to_width, int to_height) {
    const int rows = std::min(from_height, to_height);
    const int columns = std::min(from_width, to_width);
    for (int r = 0; r < rows; ++r)
        std::copy(from + size_t(r) * from_width, from + size_t(r) * from_width + columns,
                  to + size_t(r) * to_width);
}

void resize_dib(DrawableImpl& record, int width, int height) {
    if (width <= 0 || height <= 0 || (width == record.width && height == record.height)) return;
    DrawableImpl fresh;
    if (!make_dib(fresh, width, height)) return;
    fill_pixels(fresh, record.background);
    if (record.bits)
        copy_anchored(record.bits, record.width, record.height, fresh.bits, width, height);
    free_dib(record);
    record.dc = fresh.dc;
    record.bitmap = fresh.bitmap;
    record.bits = fresh.bits;
    record.width = width;
    record.height = height;
}

void blit_to_window(const DrawableImpl& record) {
    if (!record.hwnd || !record.dc) return;
    HDC window_dc = GetDC(record.hwnd);
    if (!window_dc) return;
    BitBlt(window_dc, 0, 0, record.width, record.height, record.dc, 0, 0, SRCCOPY);
    ReleaseDC(record.hwnd, window_dc);
}

std::wstring widen(const char* text) {
    if (!text) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(size_t(length) - 1);
    return wide;
}

std::wstring widen(const char* text, int length) {
    if (!text || length <= 0) return {};
    const std::string bytes(text, strnlen(text, size_t(length)));
    return widen(bytes.c_str());
}

// Screen information: constants of the one screen, no lock.
int QKXDefaultScreen(Display*) {
    return 0;
}
Window QKXRootWindow(Display*, int) {
    return 1;
}
unsigned long QKXBlackPixel(Display*, int) {
    return 0x000000;
}
unsigned long QKXWhitePixel(Display*, int) {
    return 0xFFFFFF;
}
int QKXDefaultDepth(Display*, int) {
    return 32;
}
// The visual is the record's first member, so this is the display pointer itself; taken as a
// member because the record (it holds a deque) is no standard-layout type to cast.
Visual* QKXDefaultVisual(Display* display, int) {
    return display ? &display->visual : nullptr;
}
GC QKXDefaultGC(Display* display, int) {
    return display ? display->default_gc : nullptr;
}
Colormap QKXDefaultColormap(Display*, int) {
    return 1;
}
int QKXDisplayWidth(Display*, int) {
    return GetSystemMetrics(SM_CXSCREEN);
}
int QKXDisplayHeight(Display*, int) {
    return GetSystemMetrics(SM_CYSCREEN);
}

Display* XOpenDisplay(const char*) {
    LayerLock lock(g_mu);
    if (g_display) return g_display;
    g_display = new _XDisplay{};
    g_display->visual = Visual{0x21, TrueColor, 0xFF0000, 0x00FF00, 0x0000FF, 8, 256};
    auto root = std::make_unique<DrawableImpl>();
    root->is_root = true;
    root->depth = 32;
    make_dib(*root, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    g_drawables.push_back(std::move(root));
    register_window_class();
    g_display->default_gc = XCreateGC(g_display, 1, 0, nullptr);
    return g_display;
}

int XCloseDisplay(Display*) {
    LayerLock lock(g_mu);
    for (auto& record : g_drawables) {
        if (record->hwnd) DestroyWindow(record->hwnd);
        record->hwnd = nullptr;
        free_dib(*record);
    }
    g_drawables.clear();
    free_all_fonts();
    free_all_gcs();
    delete g_display;
    g_display = nullptr;
    return 0;
}

Window XCreateSimpleWindow(Display* display, Window, int x, int y, unsigned int width,
                           unsigned int height, unsigned int, unsigned long,
                           unsigned long background) {
    LayerLock lock(g_mu);
    if (!is_open(display) || !valid_size(width, height)) return 0;
    auto record = std::make_unique<DrawableImpl>();
    record->is_window = true;
    record->depth = 32;
    record->background = uint32_t(background);
    if (!make_dib(*record, int(width), int(height))) return 0;
    fill_pixels(*record, record->background);
    const SIZE outer = outer_size(int(width), int(height));
    HWND hwnd = CreateWindowExW(0, kWindowClass, L"Quillkit", WS_OVERLAPPEDWINDOW, x, y, outer.cx,
                                outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        free_dib(*record);
        return 0;
    }
    record->hwnd = hwnd;
    g_drawables.push_back(std::move(record));
    const Window id = Window(g_drawables.size());
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(id));
    return id;
}

int XMapWindow(Display*, Window w) {
    LayerLock lock(g_mu);
    DrawableImpl* record = window_with_handle(w);
    if (!record) return 0;
    record->mapped = true;
    ShowWindow(record->hwnd, SW_SHOW);
    UpdateWindow(record->hwnd);
    blit_to_window(*record);
    return 1;
}

int XUnmapWindow(Display*, Window w) {
    LayerLock lock(g_mu);
    DrawableImpl* record = window_with_handle(w);
    if (!record) return 0;
    record->mapped = false;
    ShowWindow(record->hwnd, SW_HIDE);
    return 1;
}

int XDestroyWindow(Display*, Window w) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(w);
    if (!record) return 0;
    if (record->hwnd) DestroyWindow(record->hwnd);
    record->hwnd = nullptr;
    record->mapped = false;
    return 1;
}

int XStoreName(Display*, Window w, const char* window_name) {
    LayerLock lock(g_mu);
    if (DrawableImpl* record = window_with_handle(w))
        SetWindowTextW(record->hwnd, widen(window_name).c_str());
    return 1;
}

int XResizeWindow(Display*, Window w, unsigned int width, unsigned int height) {
    LayerLock lock(g_mu);
    DrawableImpl* record = window_with_handle(w);
    if (!record || !valid_size(width, height)) return 0;
    const SIZE outer = outer_size(int(width), int(height));
    SetWindowPos(record->hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOMOVE);
    resize_dib(*record, int(width), int(height));
    return 1;
}

int XMoveWindow(Display*, Window w, int x, int y) {
    LayerLock lock(g_mu);
    if (DrawableImpl* record = window_with_handle(w))
        SetWindowPos(record->hwnd, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    return 1;
}

int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height) {
    LayerLock lock(g_mu);
    XMoveWindow(display, w, x, y);
    return XResizeWindow(display, w, width, height);
}

int XRaiseWindow(Display*, Window w) {
    LayerLock lock(g_mu);
    if (DrawableImpl* record = window_with_handle(w)) {
        SetWindowPos(record->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(record->hwnd);
    }
    return 1;
}

int XSetWindowBackground(Display*, Window w, unsigned long background_pixel) {
    LayerLock lock(g_mu);
    if (DrawableImpl* record = lookup(w)) record->background = uint32_t(background_pixel);
    return 1;
}

int XClearWindow(Display*, Window w) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(w);
    if (!record || !record->bits) return 0;
    fill_pixels(*record, record->background);
    return 1;
}

Status XGetWindowAttributes(Display*, Window w, XWindowAttributes* attributes) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(w);
    if (!record || !attributes) return 0;
    std::memset(attributes, 0, sizeof(*attributes));
    RECT rect;
    if (record->hwnd && GetWindowRect(record->hwnd, &rect)) {
        attributes->x = rect.left;
        attributes->y = rect.top;
    }
    attributes->width = record->width;
    attributes->height = record->height;
    attributes->depth = record->depth;
    attributes->visual = QKXDefaultVisual(g_display, 0);
    attributes->root = 1;
    attributes->colormap = 1;
    attributes->map_state = record->mapped ? IsViewable : IsUnmapped;
    attributes->all_event_masks = long(record->event_mask);
    attributes->your_event_mask = long(record->event_mask);
    return 1;
}

Status XGetGeometry(Display*, Drawable d, Window* root_return, int* x_return, int* y_return,
                    unsigned int* width_return, unsigned int* height_return,
                    unsigned int* border_width_return, unsigned int* depth_return) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(d);
    if (!record) return 0;
    if (root_return) *root_return = 1;
    if (x_return) *x_return = 0;
    if (y_return) *y_return = 0;
    if (width_return) *width_return = unsigned(record->width);
    if (height_return) *height_return = unsigned(record->height);
    if (border_width_return) *border_width_return = 0;
    if (depth_return) *depth_return = unsigned(record->depth);
    return 1;
}

Pixmap XCreatePixmap(Display* display, Drawable, unsigned int width, unsigned int height,
                     unsigned int depth) {
    LayerLock lock(g_mu);
    if (!is_open(display) || !valid_size(width, height)) return 0;
    auto record = std::make_unique<DrawableImpl>();
    record->depth = int32_t(depth);
    if (!make_dib(*record, int(width), int(height))) return 0;
    g_drawables.push_back(std::move(record));
    return Pixmap(g_drawables.size());
}

Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height) {
    LayerLock lock(g_mu);
    const Pixmap id = XCreatePixmap(display, d, width, height, 1);
    DrawableImpl* record = lookup(id);
    if (!record || !data) return id;
    const unsigned stride = (width + 7) / 8; // rows padded to whole bytes, LSB first
    for (unsigned i = 0; i < height; ++i)
        for (unsigned j = 0; j < width; ++j) {
            const auto byte = static_cast<unsigned char>(data[i * stride + j / 8]);
            record->bits[size_t(i) * width + j] = (byte >> (j % 8)) & 1u;
        }
    return id;
}

int XFreePixmap(Display*, Pixmap pixmap) {
    LayerLock lock(g_mu);
    DrawableImpl* record = lookup(pixmap);
    if (!record || record->is_window || record->is_root) return 0;
    free_dib(*record);
    return 1;
}

int XFlush(Display*) {
    LayerLock lock(g_mu);
    if (g_display) ++g_display->request;
    for (const auto& record : g_drawables)
        if (record->is_window && record->mapped) blit_to_window(*record);
    GdiFlush();
    return 0;
}

int XSync(Display* display, Bool discard) {
    {
        LayerLock lock(g_mu);
        pump_messages();
        if (discard && g_display) g_display->events.clear();
    }
    return XFlush(display);
}

unsigned long XNextRequest(Display* display) {
    return display ? ++display->request : 0;
}

Status XInitThreads(void) {
    return 1;
}

int XLockDisplay(Display*) {
    g_mu.lock();
    return 0;
}

int XUnlockDisplay(Display*) {
    g_mu.unlock();
    return 0;
}

Bool XQueryExtension(Display*, const char*, int* major_opcode_return, int* first_event_return,
                     int* first_error_return) {
    if (major_opcode_return) *major_opcode_return = 0;
    if (first_event_return) *first_event_return = 0;
    if (first_error_return) *first_error_return = 0;
    return False;
}

int XFree(void* data) {
    std::free(data);
    return 1;
}

void XSetWMNormalHints(Display*, Window, XSizeHints*) {}

XErrorHandler XSetErrorHandler(XErrorHandler handler) {
    static std::atomic<XErrorHandler> current{nullptr};
    return current.exchange(handler);
}
