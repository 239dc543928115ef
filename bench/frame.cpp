// One frame of hangscope's window, on a real X server (run it under scripts/xvfb.sh with):
// a full draw_all of the six widgets with the design on and off, and an Expose served from
// the retained snapshot; then the resident memory of a running hangscope. Prints the ratio
// snapshot Expose / full redraw (target at most 0.10) and the memory (target under 15 MB),
// and the X round trips and bytes read back of one redraw.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "framework/options.h"
#include "monitor/presentation.h"
#include "toolkit/design.h"
#include "toolkit/xf_state.h"

// Every reply Xlib waits for passes through _XReply (libX11 calls it through its PLT, so
// this definition takes the calls): its calls are the round trips, its replies' lengths
// the bytes read back. A reply taken on the way without a wait (the first half of
// XGetWindowAttributes) is not counted.
long g_replies = 0;
long long g_reply_bytes = 0;

extern "C" Status _XReply(Display* display, xReply* reply, int extra, Bool discard) {
    using Real = Status (*)(Display*, xReply*, int, Bool);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_XReply"));
    const Status status = real(display, reply, extra, discard);
    ++g_replies;
    if (status) g_reply_bytes += sizeof(xReply) + 4LL * reply->generic.length;
    return status;
}

namespace {

SStyle_Manager g_manager;

// The window as main builds it, with the example data shown and a snapshot taken.
bool open_window() {
    const char* args[] = {"frame", "--theme", "github-dark", "--render-mode", "retained"};
    QkOptions options;
    FILE* null_out = std::fopen("/dev/null", "w");
    const int parsed = qk_options_parse(5, const_cast<char**>(args), "frame", "1.0.0", "", {}, {},
                                        options, null_out, null_out);
    std::fclose(null_out);
    if (parsed != 0) return false;
    g_theme = options.theme;
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return false;
    const int screen = DefaultScreen(g_display);
    // The theme's background and the size, known to the redraw as main makes them known.
    g_background = background_pixel();
    g_window = XCreateSimpleWindow(g_display, RootWindow(g_display, screen), 20, 20, 960, 680, 1,
                                   BlackPixel(g_display, screen), g_background);
    g_background_known = true;
    g_window_width = 960;
    g_window_height = 680;
    XSelectInput(g_display, g_window, ExposureMask);
    XMapWindow(g_display, g_window);
    XEvent e;
    XWindowEvent(g_display, g_window, ExposureMask, &e); // mapped and viewable
    g_gc = DefaultGC(g_display, screen);
    create_widgets(g_manager);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO); // the example data's report
    do_mock();
    draw_all();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null_fd);
    close(saved);
    serve_expose(e.xexpose); // marks the window exposed and takes the first snapshot
    XSync(g_display, False);
    return xf::retained_scene().valid;
}

void set_design(bool on) {
    if (on)
        unsetenv("QUILLKIT_ROUNDED");
    else
        setenv("QUILLKIT_ROUNDED", "off", 1);
}

void BM_draw_all(benchmark::State& state) {
    set_design(state.range(0) != 0);
    draw_all();
    for (auto _ : state) {
        draw_all();
        XSync(g_display, False);
    }
    set_design(true);
    state.SetLabel(state.range(0) ? "design on" : "design off");
}

// Argument 0: retained mode, the whole window exposed (the worst case, the whole snapshot
// is copied). Argument 1: dirty mode, a quarter of the window exposed.
void BM_expose_from_snapshot(benchmark::State& state) {
    const bool quarter = state.range(0) != 0;
    xf::render_mode_state() = quarter ? xf::kRenderDirty : xf::kRenderRetained;
    XExposeEvent e{};
    e.type = Expose;
    e.window = g_window;
    e.width = quarter ? 480 : 960;
    e.height = quarter ? 340 : 680;
    for (auto _ : state) {
        serve_expose(e);
        XSync(g_display, False);
    }
    xf::render_mode_state() = xf::kRenderRetained;
    if (!xf::retained_scene().valid) state.SkipWithError("no snapshot");
    state.SetLabel(quarter ? "dirty, a quarter" : "retained, whole window");
}

// The floor under every figure here: one round trip to the server.
void BM_round_trip(benchmark::State& state) {
    for (auto _ : state)
        XSync(g_display, False);
}

// The floor of a whole-window Expose: the server copying the snapshot once, nothing else.
void BM_snapshot_copy(benchmark::State& state) {
    const xf::RetainedScene& scene = xf::retained_scene();
    GC gc = DefaultGC(g_display, DefaultScreen(g_display));
    for (auto _ : state) {
        XCopyArea(g_display, scene.pixmap, g_window, gc, 0, 0, static_cast<unsigned>(scene.width),
                  static_cast<unsigned>(scene.height), 0, 0);
        XSync(g_display, False);
    }
}

BENCHMARK(BM_draw_all)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_expose_from_snapshot)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_round_trip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_snapshot_copy)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Round trips and bytes read back per call of `step`, averaged over 20 calls after one.
struct Traffic {
    double round_trips = 0;
    double bytes = 0;
};
template <class Step> Traffic traffic_of(Step step) {
    constexpr int kCalls = 20;
    step();
    const long replies = g_replies;
    const long long bytes = g_reply_bytes;
    for (int i = 0; i < kCalls; ++i)
        step();
    return {static_cast<double>(g_replies - replies) / kCalls,
            static_cast<double>(g_reply_bytes - bytes) / kCalls};
}

void print_traffic() {
    set_design(true);
    const Traffic themed = traffic_of(draw_all);
    set_design(false);
    const Traffic plain = traffic_of(draw_all);
    set_design(true);
    XExposeEvent e{};
    e.type = Expose;
    e.window = g_window;
    const Traffic expose = traffic_of([&e] { serve_expose(e); });
    std::printf("X round trips and bytes read back per redraw: themed (github-dark) %.1f round "
                "trips, %.0f bytes; design off %.1f, %.0f bytes; Expose from the snapshot %.1f, "
                "%.0f bytes\n",
                themed.round_trips, themed.bytes, plain.round_trips, plain.bytes,
                expose.round_trips, expose.bytes);
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Resident memory of hangscope once it has drawn its window and waits for events.
long hangscope_rss_kib(const std::vector<std::string>& extra) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        std::vector<char*> argv = {const_cast<char*>(HS_HANGSCOPE)};
        for (const auto& a : extra)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    // Settled: the main thread has been waiting in poll() for a while.
    const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
    long rss = -1;
    int idle = 0;
    for (int i = 0; i < 500 && idle < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(syscall);
        std::string call;
        in >> call;
        idle = call == "7" ? idle + 1 : 0;
    }
    if (idle >= 10) rss = rss_kib(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return rss;
}

} // namespace

int main(int argc, char** argv) {
    if (!open_window()) {
        std::fprintf(stderr,
                     "frame: no X server or no snapshot (run under scripts/xvfb.sh with)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double on = reporter.seconds["BM_draw_all/1/real_time"];
    const double off = reporter.seconds["BM_draw_all/0/real_time"];
    const double expose = reporter.seconds["BM_expose_from_snapshot/0/real_time"];
    const double quarter = reporter.seconds["BM_expose_from_snapshot/1/real_time"];
    const double trip = reporter.seconds["BM_round_trip/real_time"];
    const double copy = reporter.seconds["BM_snapshot_copy/real_time"];
    if (on > 0 && off > 0 && expose > 0) {
        std::printf("\nfull draw_all: design on %.1f us, design off %.1f us (on/off %.2f)\n",
                    on * 1e6, off * 1e6, on / off);
        std::printf("Expose from the snapshot: %.1f us = %.3f of a full redraw with the design on "
                    "(target <= 0.10)\n",
                    expose * 1e6, expose / on);
        std::printf("Expose of a quarter, dirty mode: %.1f us = %.3f of a full redraw\n",
                    quarter * 1e6, quarter / on);
        std::printf("one round trip: %.1f us (an Expose makes one, the measurement's XSync: "
                    "the window's size is known from its ConfigureNotify events)\n",
                    trip * 1e6);
        std::printf("window-sized XCopyArea alone: %.1f us = %.3f of a full redraw (the floor of "
                    "a whole-window Expose); the Expose costs %.2f x that floor\n",
                    copy * 1e6, copy / on, expose / copy);
    }
    print_traffic();
    const long plain = hangscope_rss_kib({});
    const long themed = hangscope_rss_kib({"--theme", "github-dark"});
    std::printf("hangscope resident memory: %.1f MB, %.1f MB with --theme github-dark "
                "(target < 15 MB)\n",
                plain / 1024.0, themed / 1024.0);
    benchmark::Shutdown();
    return 0;
}
