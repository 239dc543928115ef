#include "e2e/harness.h"

#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

const char* const kUnset = "\x01unset";

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_in(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

void nap_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void remove_tree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Child side of a start: own process group (so the whole tree can be killed), the
// environment changes applied, then exec. Never returns.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const Env& env, int out_fd,
                             int err_fd) {
    setpgid(0, 0);
    // The stop signals as a user's shell leaves them, whatever the test runner ignores.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        signal(sig, SIG_DFL);
    // Under AddressSanitizer: the fonts the toolkit keeps for the process's lifetime.
    if (const char* source = std::getenv("HS_SOURCE_DIR"))
        setenv("LSAN_OPTIONS",
               (std::string("print_suppressions=0:suppressions=") + source + "/tests/e2e/lsan.supp")
                   .c_str(),
               0);
    for (const auto& [name, value] : env) {
        if (value == kUnset)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void kill_and_reap(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

std::string hangscope_path() {
    const char* dir = std::getenv("HS_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/hangscope";
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/hs-e2e.XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
    if (!path_.empty()) remove_tree(path_);
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

Proc::Proc(const std::vector<std::string>& argv, const Env& env, const std::string& out_dir,
           int stdout_fd) {
    static int serial = 0;
    const std::string stem = out_dir + "/proc" + std::to_string(++serial);
    out_path_ = stem + ".out";
    err_path_ = stem + ".err";
    const int out_fd =
        stdout_fd >= 0 ? stdout_fd
                       : open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = fork();
    if (pid_ == 0) exec_child(argv, env, out_fd, err_fd);
    if (pid_ > 0) setpgid(pid_, pid_);
    if (stdout_fd < 0 && out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
}

Proc::~Proc() {
    if (pid_ > 0) kill_and_reap(pid_);
}

void Proc::reap(int options) {
    if (pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, options) != pid_) return;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    term_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    kill(-pid_, SIGKILL); // anything the process left behind in its group
    pid_ = -1;
}

bool Proc::running() {
    reap(WNOHANG);
    return pid_ > 0;
}

bool Proc::wait_exit(double seconds) {
    return wait_until([this] { return !running(); }, seconds, 5);
}

void Proc::send_signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

namespace {

// Once the process has ended its file holds all it will: the wait ends then too.
bool wait_count(Proc& p, const std::string& path, const std::string& needle, int times,
                double seconds) {
    const auto enough = [&] { return count_of(read_file(path), needle) >= times; };
    wait_until([&] { return enough() || !p.running(); }, seconds);
    return enough();
}

} // namespace

bool Proc::wait_out(const std::string& needle, int times, double seconds) {
    return wait_count(*this, out_path_, needle, times, seconds);
}

bool Proc::wait_err(const std::string& needle, int times, double seconds) {
    return wait_count(*this, err_path_, needle, times, seconds);
}

namespace {

// Whether a /proc/PID/syscall line shows the wait of XNextEvent (poll or ppoll).
bool in_poll(const std::string& call) {
#if defined(__aarch64__)
    return call.rfind("73 ", 0) == 0;
#else
    return call.rfind("7 ", 0) == 0 || call.rfind("271 ", 0) == 0; // x86-64
#endif
}

} // namespace

long Proc::sleeps() const {
    const std::string status =
        read_file("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/status");
    const char* key = "\nvoluntary_ctxt_switches:";
    const size_t at = status.find(key);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(key));
}

bool Proc::wait_idle(double seconds, long woken_after) {
    const std::string path =
        "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/syscall";
    const auto end = deadline_in(seconds);
    int in_a_row = 0;
    while (Clock::now() < end && running()) {
        const std::string call = read_file(path);
        const bool idle = in_poll(call) && (woken_after < 0 || sleeps() > woken_after);
        in_a_row = idle ? in_a_row + 1 : 0;
        if (in_a_row >= 5) return true;
        nap_ms(20);
    }
    return false;
}

CmdResult run_cmd(const std::vector<std::string>& argv, const Env& env, double seconds) {
    CmdResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        exec_child(argv, env, fds[1], -1);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
    const auto end = deadline_in(seconds);
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        result.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    const double left = std::chrono::duration<double>(end - Clock::now()).count();
    if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, left, 5)) {
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        return result;
    }
    kill_and_reap(pid);
    return result;
}

namespace {

// openbox announces itself before it is ready to take new windows: it is ready once a
// probe window mapped here has been framed (reparented) by it.
bool wm_manages_windows(Display* display) {
    const Window root = DefaultRootWindow(display);
    const auto end = deadline_in(20);
    bool framed = false;
    while (!framed && Clock::now() < end) {
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, False);
        const auto probe_end = deadline_in(1);
        while (!framed && Clock::now() < probe_end) {
            Window r, parent, *children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(display, probe, &r, &parent, &children, &n)) framed = parent != root;
            if (children) XFree(children);
            if (!framed) nap_ms(20);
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
    display_ = XOpenDisplay(name_.c_str());
    if (!display_ || !with_wm) return;
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    wm_ = fork();
    if (wm_ == 0) exec_child({"openbox", "--sm-disable"}, env(), null_fd, null_fd);
    if (null_fd >= 0) close(null_fd);
    if (!wm_manages_windows(display_)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

XServer::~XServer() {
    if (display_) XCloseDisplay(display_);
    kill_and_reap(wm_);
}

namespace {

bool has_name(Display* display, Window w, const std::string& title) {
    char* name = nullptr;
    if (!XFetchName(display, w, &name) || !name) return false;
    const bool same = title == name;
    XFree(name);
    return same;
}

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
    return viewable ? w : 0;
}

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
    for (size_t i = 0; i < image.px.size(); ++i)
        image.px[i] =
            (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return true;
}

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
    XSetForeground(display, gc, 0);
    XFillRectangle(display, pm, gc, 0, 0, mask.width, mask.height);
    XSetForeground(display, gc, 0xFFFFFF);
    XSetFont(display, gc, font->fid);
    XDrawString(display, pm, gc, 0, font->ascent, text.c_str(), static_cast<int>(text.size()));
    XImage* xi = XGetImage(display, pm, 0, 0, mask.width, mask.height, AllPlanes, ZPixmap);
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
    const int x_end = std::min(area.x + area.w, image.width) - mask.width;
    const int y_end = std::min(area.y + area.h, image.height) - mask.height;
    for (int oy = std::max(area.y, 0); oy <= y_end; ++oy)
        for (int ox = std::max(area.x, 0); ox <= x_end; ++ox)
            if (matches_at(image, mask, ox, oy)) return true;
    return false;
}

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

App start_app(const XServer& x, const std::vector<std::string>& args, const TempDir& dir,
              const Env& env) {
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
    wait_until(
        [&] {
            app.window = find_window(x.display(), kTitle, 0.2);
            return app.window || !app.proc->running();
        },
        20, 0);
    return app;
}

bool settled(App& app) {
    return app.window && app.proc->wait_out("PROC-AGE", 1, 20) && app.proc->wait_idle(10);
}

int report_count(const std::string& out) {
    return count_of(out, "     PID COMMAND          WCHAN          PROC-AGE\n");
}

CsvLog read_csv_log(const std::string& path) {
    const std::vector<std::string> lines = split_lines(read_file(path));
    CsvLog log;
    log.header = !lines.empty() && lines[0] == "timestamp,app,event,process_count,procs_running";
    const std::regex row("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z,hangscope,"
                         "(sample,[1-9][0-9]*,[0-9]+|shutdown,,)");
    for (size_t i = 1; i < lines.size(); ++i) {
        if (std::regex_match(lines[i], row))
            log.events.push_back(lines[i].find(",sample,") != std::string::npos ? "sample"
                                                                                : "shutdown");
        else
            log.bad_lines.push_back(std::to_string(i + 1) + ": " + lines[i]);
    }
    return log;
}

} // namespace e2e
