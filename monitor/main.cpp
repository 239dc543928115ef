// hangscope: lists the processes stuck in uninterruptible sleep (state D) in a window and
// as a text report on standard output.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <utility>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "framework/options.h"
#include "framework/service.h"
#include "framework/std_fds.h"
#include "monitor/keys.h"
#include "monitor/layout.h"
#include "monitor/presentation.h"
#include "monitor/rescan.h"
#include "monitor/rows.h"
#include "toolkit/x_error.h"

namespace {

constexpr long kEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask;
static_assert(kEventMask == 163917, "the events the window listens to");

// What the window manager wants to know: the smallest size that cuts nothing, the program's
// name and class, and its process.
void set_window_hints(Atom wm_class, Atom net_wm_pid) {
    XSizeHints hints{};
    hints.flags = PMinSize;
    hints.min_width = kMinWindowWidth;
    hints.min_height = kMinWindowHeight;
    XSetWMNormalHints(g_display, g_window, &hints);
    static const char kClass[] = "hangscope\0Hangscope"; // name and class, each ending in NUL
    XChangeProperty(g_display, g_window, wm_class, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kClass), sizeof kClass);
#ifdef _WIN32
    (void)net_wm_pid; // no window manager there to read it
#else
    long pid = getpid();
    XChangeProperty(g_display, g_window, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
#endif
}

} // namespace

int main(int argc, char** argv) {
    qk_open_std_fds(); // before anything can take descriptors 0 to 2
#ifdef _WIN32
    // The same bytes as on Linux: text mode would put a CR before every LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    XInitThreads();
    // A reader that went away (hangscope | head) must not end the window: the report's
    // writes then simply fail.
#ifdef SIGPIPE // Windows has no SIGPIPE: a write to a closed pipe only fails there
    std::signal(SIGPIPE, SIG_IGN);
#endif

    const std::vector<std::string> columns = {"process_count", "procs_running"};
    switch (qk_options_parse(argc, argv, "hangscope", HANGSCOPE_VERSION, kAppOptionsText,
                             {"--rescan", "--rescan=", "--columns", "--columns="}, columns,
                             g_opts)) {
    case 1:
        return 0;
    case 2:
        return 2;
    default:
        break;
    }
    // The program's own options: an error in one is reported as the parser reports its own.
    std::string error;
    const double rescan = parse_rescan(g_opts.rest, &error);
    std::vector<Column> shown;
    if (rescan >= 0) shown = parse_columns(g_opts.rest, &error);
    if (shown.empty()) {
        std::fprintf(stderr, "error: %s\n%s", error.c_str(),
                     qk_options_usage("hangscope", kAppOptionsText, columns).c_str());
        return 2;
    }
    rows_set_columns(std::move(shown));
    g_theme = g_opts.theme;

    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
        std::fputs("hangscope: cannot open display\n", stderr);
        return 1;
    }
    xf::exit_on_display_loss("hangscope: lost the connection to the display");
    const int screen = DefaultScreen(g_display);
    const unsigned long background = background_pixel();
    g_background = background;
    g_background_known = true;
    int x = 20, y = 20;
    unsigned width = g_opts.width ? static_cast<unsigned>(g_opts.width) : 960;
    unsigned height = g_opts.height ? static_cast<unsigned>(g_opts.height) : 680;
    if (g_opts.fullscreen) {
        x = y = 0;
        width = static_cast<unsigned>(DisplayWidth(g_display, screen) - 2);
        height = static_cast<unsigned>(DisplayHeight(g_display, screen) - 2);
    }
    g_window = XCreateSimpleWindow(g_display, RootWindow(g_display, screen), x, y, width, height, 1,
                                   BlackPixel(g_display, screen), background);
    // Another client may destroy the window; what is drawn on it until the program ends
    // then fails without ending the program.
    xf::expect_window_loss(g_window);
    g_window_width = static_cast<int>(width);
    g_window_height = static_cast<int>(height);

    qk_start_common(g_display, g_window);

    XStoreName(g_display, g_window, "hangscope - util_plovik");
    XSelectInput(g_display, g_window, kEventMask);
    // The atoms in one round trip.
    char* atom_names[] = {const_cast<char*>("WM_DELETE_WINDOW"),
                          const_cast<char*>("_HANGSCOPE_REDRAWS"), const_cast<char*>("WM_CLASS"),
                          const_cast<char*>("_NET_WM_PID")};
    Atom atoms[4] = {0, 0, 0, 0};
    XInternAtoms(g_display, atom_names, 4, False, atoms);
    Atom wm_delete = atoms[0];
    const Atom counts_atom = atoms[1];
    XSetWMProtocols(g_display, g_window, &wm_delete, 1);
    set_window_hints(atoms[2], atoms[3]);
    XMapWindow(g_display, g_window);

    g_gc = DefaultGC(g_display, screen);
    SStyle_Manager styles;
    create_widgets(styles);

    set_rescanning(rescan > 0);
    do_refresh();

    // The end through the window: status 0, the style manager goes with this scope and the
    // exit handlers write the log's shutdown row.
    auto close_window = [] {
        qk_release_display(); // the service thread's screenshot must not outlive it
        XCloseDisplay(g_display);
        return 0;
    };
    // Inputs handled and full redraws, as the window's property _HANGSCOPE_REDRAWS: tests
    // count the redraws an input makes there.
    long inputs = 0;
    long published[2] = {-1, -1};
    bool unsynced = false;
    const auto period =
        std::chrono::duration_cast<RescanClock::duration>(std::chrono::duration<double>(rescan));
    auto next_scan = RescanClock::now() + period;
    for (;;) {
        // A click or key that scans draws once, here, not once more in its handler.
        if (g_redraw_wanted) draw_all();
        if (published[0] != inputs || published[1] != g_redraws) {
            unsynced = unsynced || published[1] != g_redraws;
            published[0] = inputs;
            published[1] = g_redraws;
            XChangeProperty(g_display, g_window, counts_atom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(published), 2);
        }
        // One round trip after redrawing, once no event waits: when the program sleeps the
        // server has carried the redraw out (whoever looks then sees it), and a slow link
        // cannot pile up redraws faster than it carries them.
        if (unsynced && !XPending(g_display)) {
            XSync(g_display, False);
            unsynced = false;
        }
        XEvent event;
        // The example data stay until Refresh: the next scan is due a period after it.
        if (example_shown()) next_scan = RescanClock::now() + period;
        if (rescan > 0 && !example_shown() && !wait_for_event(g_display, next_scan)) {
            do_rescan();
            next_scan = RescanClock::now() + period;
            continue;
        }
        XNextEvent(g_display, &event);
        bool redraw = false;
        if (event.type == KeyPress || event.type == ButtonPress || event.type == ButtonRelease)
            ++inputs;
        switch (event.type) {
        case KeyPress: {
            char text[32];
            KeySym keysym = 0;
            const int n = XLookupString(&event.xkey, text, 31, &keysym, nullptr);
            text[n > 0 ? n : 0] = '\0';
            redraw = offer_key(keysym, event.xkey.state);
            break;
        }
        case ButtonPress: {
            const XButtonEvent& b = event.xbutton;
            redraw = offer_button_press(b.x, b.y, static_cast<int>(b.button));
            break;
        }
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            const int button = static_cast<int>(b.button);
            redraw = g_refresh_button->on_button_release(b.x, b.y, button) ||
                     g_mock_button->on_button_release(b.x, b.y, button);
            break;
        }
        case Expose:
            serve_expose(event.xexpose);
            break;
        case GraphicsExpose:
            serve_graphics_expose(event.xgraphicsexpose);
            break;
        case ConfigureNotify:
            serve_configure(event.xconfigure);
            break;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.data.l[0]) == wm_delete) return close_window();
            break;
        case DestroyNotify: // another client destroyed the window: closed as by the delete protocol
            if (event.xany.window == g_window) return close_window();
            break;
        default:
            break;
        }
        if (redraw) g_redraw_wanted = true;
    }
}
