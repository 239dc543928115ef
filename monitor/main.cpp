// hangscope: lists the processes stuck in uninterruptible sleep (state D) in a window and
// as a text report on standard output.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "framework/options.h"
#include "framework/service.h"
#include "framework/std_fds.h"
#include "monitor/presentation.h"
#include "monitor/rescan.h"
#include "toolkit/x_error.h"

namespace {

constexpr long kEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask;
static_assert(kEventMask == 163917, "the events the window listens to");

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
                             {"--rescan", "--rescan="}, columns, g_opts)) {
    case 1:
        return 0;
    case 2:
        return 2;
    default:
        break;
    }
    std::string rescan_error;
    const double rescan = parse_rescan(g_opts.rest, &rescan_error);
    if (rescan < 0) {
        std::fprintf(stderr, "error: %s\n%s", rescan_error.c_str(),
                     qk_options_usage("hangscope", kAppOptionsText, columns).c_str());
        return 2;
    }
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
    // Both atoms in one round trip.
    char* atom_names[] = {const_cast<char*>("WM_DELETE_WINDOW"),
                          const_cast<char*>("_HANGSCOPE_REDRAWS")};
    Atom atoms[2] = {0, 0};
    XInternAtoms(g_display, atom_names, 2, False, atoms);
    Atom wm_delete = atoms[0];
    const Atom counts_atom = atoms[1];
    XSetWMProtocols(g_display, g_window, &wm_delete, 1);
    XMapWindow(g_display, g_window);

    g_gc = DefaultGC(g_display, screen);
    SStyle_Manager styles;
    create_widgets(styles);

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
        if (rescan > 0 && !wait_for_event(g_display, next_scan)) {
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
            redraw = g_refresh_button->on_key_press(keysym) ||
                     g_mock_button->on_key_press(keysym) || g_table->on_key_press(keysym);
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
