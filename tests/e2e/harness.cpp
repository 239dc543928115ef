/*
 * Drives a real program window on a private Xvfb display and reads back what it shows. An XServer
 * holds the display and, on request, openbox; start_app launches the program there and waits for
 * its window, and settled waits for its first report. Input goes through xdotool, while grab
 * copies the window into the same 0xRRGGBB pixels that read_png yields. Text is found by drawing
 * it with the server's own font and sliding that mask over the picture. The log reader sorts CSV
 * lines into whole rows and bad ones.
 */
#include "e2e/harness.h"

#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_in(double seconds) {
    // The steady clock keeps a wait unaffected by changes to the wall clock. Fractions of a
    // millisecond are cut: 0.2 s gives 200 ms.
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

} // namespace

std::string hangscope_path() {
    const char* dir = std::getenv("HS_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/hangscope";
}

namespace {

// openbox announces itself before it is ready to take new windows: it is ready once a
// probe window mapped here has been framed (reparented) by it.
bool wm_manages_windows(Display* display) {
    const Window root = DefaultRootWindow(display);
    const auto end = deadline_in(20);
    bool framed = false;
    // Each probe gets one second, then a fresh one is mapped, for 20 seconds in all. A window
    // mapped before openbox listens may stay unframed, so waiting on a single probe could fail.
    while (!framed && Clock::now() < end) {
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, False);
        const auto probe_end = deadline_in(1);
        while (!framed && Clock::now() < probe_end) {
            Window r, parent, *children = nullptr;
            unsigned int n = 0;
            // An unframed top-level window has the root as its parent; framing puts the manager's
            // own window in between. The child list is not needed, but Xlib allocates it and it
            // must be freed.
            if (XQueryTree(display, probe, &r, &parent, &children, &n)) framed = parent != root;
            if (children) XFree(children);
            if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    return framed;
}

} // namespace

XServer::XServer(bool with_wm) : xvfb_("1280x1024x24") {
    name_ = xvfb_.display();
    if (name_.empty()) return;
    // Windows of other clients come and go while the tests walk the tree: a request about
    // one that just vanished fails, which is no reason to end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The error handler above is process-wide and covers failed requests only; losing the
    // connection itself still ends the process through Xlib's I/O error path.
    display_ = XOpenDisplay(name_.c_str());
    if (!display_ || !with_wm) return;
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    wm_ = hs_test::start_process({"openbox", "--sm-disable"}, env(), null_fd, null_fd);
    if (null_fd >= 0) close(null_fd);
    // A manager that never frames a window leaves display_ null, the same state as a display that
    // could not be opened.
    if (!wm_manages_windows(display_)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

// The connection closes first and xvfb_ is destroyed after this body, so the server outlives both
// its clients. Were the server to go first, Xlib would exit the test process on the broken
// connection.
XServer::~XServer() {
    if (display_) XCloseDisplay(display_);
    hs_test::kill_and_reap(wm_);
}

namespace {

bool has_name(Display* display, Window w, const std::string& title) {
    char* name = nullptr;
    if (!XFetchName(display, w, &name) || !name) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

// Depth first, the window itself before its children. The recursion matters under a window
// manager, where the program's window sits inside a frame and not directly below the root. A
// window that vanishes midway makes its query fail and just ends that branch with 0.
Window search(Display* display, Window w, const std::string& title) {
    if (has_name(display, w, title)) return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i)
        found = search(display, children[i], title);
    if (children) XFree(children);
    return found;
}

} // namespace

Window find_window(Display* display, const std::string& title, double seconds) {
    Window w = 0;
    const bool viewable = wait_until(
        [&] {
            w = search(display, DefaultRootWindow(display), title);
            XWindowAttributes a;
            return w && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
        },
        seconds, 20);
    // A window that exists but was not viewable in time also gives 0, so a nonzero result was
    // mapped with all its ancestors when last checked.
    return viewable ? w : 0;
}

// Coordinates are relative to the window. Buttons 4 and 5 are the wheel up and down. True means
// only that xdotool succeeded, not that the program has handled the event.
bool click(const XServer& x, Window window, int wx, int wy, int button) {
    return run_cmd({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(wx),
                    std::to_string(wy), "click", std::to_string(button)},
                   x.env())
               .status == 0;
}

bool key(const XServer& x, Window window, const std::string& keyname) {
    // The pointer over the window gives it the keyboard when no window manager runs.
    return run_cmd({"xdotool", "mousemove", "--window", std::to_string(window), "5", "5", "key",
                    keyname},
                   x.env())
               .status == 0;
}

bool read_png(const std::string& path, Image& image, std::string& err) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        err = png.message;
        return false;
    }
    // The format must be set before the buffer is sized, since PNG_IMAGE_SIZE depends on it: three
    // bytes a pixel here.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        err = png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.px.resize(static_cast<size_t>(image.width) * image.height);
    // Bytes B4, CD, F0 become 0xB4CDF0, the layout grab uses, so colours from a file and from the
    // screen compare directly.
    for (size_t i = 0; i < image.px.size(); ++i)
        image.px[i] =
            (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return true;
}

// Any failure returns an image without pixels, in which has_text finds nothing. The size is asked
// anew on each call, so a resized window is read whole.
Image grab(Display* display, Window window) {
    Image image;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return image;
    XImage* xi = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!xi) return image;
    image.width = a.width;
    image.height = a.height;
    image.px.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            image.px[static_cast<size_t>(y) * a.width + x] =
                static_cast<uint32_t>(XGetPixel(xi, x, y) & 0xFFFFFF);
    XDestroyImage(xi);
    return image;
}

namespace {

// The glyph pixels of `text` drawn at (0, ascent): a mask of width x height.
struct Mask {
    int width = 0;
    int height = 0;
    // Row by row, the pixel (x, y) at y * width + x; true where a glyph has ink.
    std::vector<bool> on;
};

Mask text_mask(Display* display, const std::string& text) {
    Mask mask;
    XFontStruct* font = XLoadQueryFont(display, kFont);
    if (!font) return mask;
    mask.width = XTextWidth(font, text.c_str(), static_cast<int>(text.size()));
    mask.height = font->ascent + font->descent;
    const Window root = DefaultRootWindow(display);
    const Pixmap pm = XCreatePixmap(display, root, mask.width, mask.height,
                                    DefaultDepth(display, DefaultScreen(display)));
    GC gc = XCreateGC(display, pm, 0, nullptr);
    // A new pixmap has undefined contents, so it is cleared to 0 before the text is drawn; any
    // nonzero pixel is then a glyph's.
    XSetForeground(display, gc, 0);
    XFillRectangle(display, pm, gc, 0, 0, mask.width, mask.height);
    XSetForeground(display, gc, 0xFFFFFF);
    XSetFont(display, gc, font->fid);
    XDrawString(display, pm, gc, 0, font->ascent, text.c_str(), static_cast<int>(text.size()));
    XImage* xi = XGetImage(display, pm, 0, 0, mask.width, mask.height, AllPlanes, ZPixmap);
    // All false beforehand: if the picture cannot be read, the mask stays blank and matches_at
    // rejects it everywhere.
    mask.on.assign(static_cast<size_t>(mask.width) * mask.height, false);
    if (xi) {
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                mask.on[static_cast<size_t>(y) * mask.width + x] = XGetPixel(xi, x, y) != 0;
        XDestroyImage(xi);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, pm);
    XFreeFont(display, font);
    return mask;
}

// The text's colour need not be known. The first pass takes it from the first glyph pixel and
// demands it of the others; the second demands that no pixel between the glyphs has it. Without
// the second pass a plain filled area would match every text. The background may have several
// colours.
bool matches_at(const Image& image, const Mask& mask, int ox, int oy) {
    uint32_t ink = 0;
    bool have_ink = false;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            if (!mask.on[static_cast<size_t>(y) * mask.width + x]) continue;
            const uint32_t p = image.at(ox + x, oy + y);
            if (!have_ink) {
                ink = p;
                have_ink = true;
            } else if (p != ink) {
                return false;
            }
        }
    if (!have_ink) return false;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (!mask.on[static_cast<size_t>(y) * mask.width + x] &&
                image.at(ox + x, oy + y) == ink)
                return false;
    return true;
}

} // namespace

bool has_text(Display* display, const Image& image, Rect area, const std::string& text) {
    const Mask mask = text_mask(display, text);
    if (mask.width == 0) return false;
    // The last origin at which the mask still fits in both area and image. With x 20, width 920
    // and a mask 100 wide, that is 840 in an image at least 940 wide. Text wider than the area
    // leaves the loop empty, hence false.
    const int x_end = std::min(area.x + area.w, image.width) - mask.width;
    const int y_end = std::min(area.y + area.h, image.height) - mask.height;
    for (int oy = std::max(area.y, 0); oy <= y_end; ++oy)
        for (int ox = std::max(area.x, 0); ox <= x_end; ++ox)
            if (matches_at(image, mask, ox, oy)) return true;
    return false;
}

// Counts the rows holding at least one pixel of exactly this colour. Row r covers 18 lines from
// first_y + 18 * r; parts beyond the right or bottom edge count as without ink.
int rows_with_ink(const Image& image, int x, int first_y, int w, int rows, uint32_t ink) {
    constexpr int kRowHeight = 18;
    int n = 0;
    for (int r = 0; r < rows; ++r) {
        bool inked = false;
        for (int y = first_y + r * kRowHeight; y < first_y + (r + 1) * kRowHeight && !inked; ++y)
            for (int px = x; px < x + w && !inked; ++px)
                inked = y < image.height && px < image.width && image.at(px, y) == ink;
        n += inked;
    }
    return n;
}

bool flat_row_selected(const Image& image, int row) {
    constexpr uint32_t kSelection = 0xB4CDF0; // 180, 205, 240
    // One pixel at mid-height stands for the row: row 2 is sampled at y = 92 + 36 + 9 = 137.
    return image.at(920, 92 + row * 18 + 9) == kSelection;
}

bool flat_focus_ring(const Image& image, int button_x) {
    constexpr uint32_t kRing = 0x3C3C3C; // the "default" style's border
    return image.at(button_x + 3, 537) == kRing;
}

App start_app(const XServer& x, const std::vector<std::string>& args, const TempDir& dir,
              const Env& env) {
    // Later writes win: the server's environment, then the variables unset so that the machine's
    // settings do not leak in, then the caller's values, which can set them again.
    Env all = x.env();
    for (const char* name :
         {"QUILLKIT_THEME", "QUILLKIT_RENDER_MODE", "QUILLKIT_ROUNDED", "QUILLKIT_NO_CACHE"})
        all[name] = kUnset;
    for (const auto& [name, value] : env)
        all[name] = value;
    std::vector<std::string> argv = {hangscope_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    App app;
    app.proc = std::make_unique<Proc>(argv, all, dir.path());
    // The short search lets a program that exits early end the wait soon. The window is then 0, so
    // callers must check it, as settled does.
    wait_until(
        [&] {
            app.window = find_window(x.display(), kTitle, 0.2);
            return app.window || !app.proc->running();
        },
        20, 0);
    return app;
}

// The order matters: without a window nothing is waited for, and idling counts only once the first
// report is out.
bool settled(App& app) {
    return app.window && app.proc->wait_out("PROC-AGE", 1, 20) && app.proc->wait_idle(10);
}

int report_count(const std::string& out) {
    // The whole header line is matched, spacing included, so a change to the report's columns must
    // be made here too.
    return count_of(out, "     PID COMMAND          WCHAN          PROC-AGE\n");
}

CsvLog read_csv_log(const std::string& path) {
    const std::vector<std::string> lines = split_lines(read_file(path));
    CsvLog log;
    log.header = !lines.empty() && lines[0] == "timestamp,app,event,process_count,procs_running";
    // A sample needs a process count of at least 1, while procs_running may be 0; a shutdown row
    // leaves both fields empty.
    const std::regex row("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z,hangscope,"
                         "(sample,[1-9][0-9]*,[0-9]+|shutdown,,)");
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!std::regex_match(lines[i], row)) {
            log.bad_lines.push_back(std::to_string(i + 1) + ": " + lines[i]);
            continue;
        }
        log.events.push_back(lines[i].find(",sample,") != std::string::npos ? "sample"
                                                                            : "shutdown");
        tm utc{};
        strptime(lines[i].c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
        // timegm reads the fields as UTC whatever the machine's time zone: 2026-01-01T00:00:00Z
        // gives 1767225600.
        log.seconds.push_back(static_cast<long long>(timegm(&utc)));
    }
    return log;
}

} // namespace e2e
