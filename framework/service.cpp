#include "framework/service.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "framework/csv_log.h"
#include "framework/png.h"
#include "framework/wake_pipe.h"

QkOptions g_opts;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSettleSeconds = 2.0; // screenshot this long after the thread started

// What the thread needs from g_opts, copied before it starts: g_opts is destroyed at exit
// while the detached thread may still run.
struct ServicePlan {
    std::string logging_path;
    std::string screenshot_path;
    double interval = 5.0;
    int verbosity = 0;
};

// Never destroyed, for the same reason: after main returned the thread may still take a
// sample (which writes nothing once the atexit close ran) while static destructors run.
ServicePlan& g_plan = *new ServicePlan;
QkCsvLogger& g_logger = *new QkCsvLogger;
std::mutex& g_log_mu = *new std::mutex;

// The display belongs to main, which closes it when the window is closed; the screenshot
// holds this lock while it uses the display and checks that it is still open.
std::mutex& g_display_mu = *new std::mutex;
bool g_display_open = true;

std::atomic<int> g_qk_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set in signal handlers");
int g_qk_wait[2] = {-1, -1};

void on_stop_signal() {
    g_qk_stop.store(1);
    if (g_qk_wait[1] != -1) qk_wake_pipe_poke(g_qk_wait[1]);
}
extern "C" void on_sigterm(int) {
    on_stop_signal();
}
extern "C" void on_sigint(int) {
    on_stop_signal();
}
#ifdef SIGHUP // Windows has none
// The terminal went away: end as on SIGINT. Under nohup (SIGHUP ignored) it stays ignored.
extern "C" void on_sighup(int) {
    on_stop_signal();
}
void install_sighup() {
    if (std::signal(SIGHUP, on_sighup) == SIG_IGN) std::signal(SIGHUP, SIG_IGN);
}
#else
void install_sighup() {}
#endif

double seconds_since(Clock::time_point t0) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    return static_cast<double>(ms.count()) / 1000.0;
}

void take_sample() {
    std::lock_guard<std::mutex> lock(g_log_mu);
    g_logger.log(qk_log_values(), "sample");
}

// Sleeps up to `seconds`; a byte in the wake-up pipe ends it early.
void wait_for(double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const double r = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (r <= 0) return;
    const int timeout_ms = r > 2147483.0 ? 2147483647 : static_cast<int>(r * 1000) + 1;
    if (g_qk_wait[0] != -1) {
        qk_wait_readable(g_qk_wait[0], timeout_ms);
        return;
    }
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(timeout_ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Takes the screenshot and ends the process; returns only when the display is closed (main
// is on its way out and ends the process itself with status 0).
void take_screenshot(Display* display, Window window) {
    std::unique_lock<std::mutex> display_lock(g_display_mu);
    if (!g_display_open) return;
    std::string err;
    XLockDisplay(display);
    const bool ok = qk_screenshot_window(display, window, 0, 0, g_plan.screenshot_path, err);
    XUnlockDisplay(display);
    if (ok) {
        if (g_plan.verbosity >= 0)
            std::fprintf(stderr, "screenshot written to %s\n", g_plan.screenshot_path.c_str());
    } else {
        std::fprintf(stderr, "error: %s\n", err.c_str());
    }
    qk_close_logger();
    std::_Exit(ok ? 0 : 1);
}

} // namespace

void qk_release_display() {
    std::lock_guard<std::mutex> lock(g_display_mu);
    g_display_open = false;
}

void qk_close_logger() {
    std::lock_guard<std::mutex> lock(g_log_mu);
    g_logger.close();
}

std::vector<std::string> qk_log_values(const std::string& proc) {
    long count = 0;
    if (DIR* dir = opendir(proc.c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') ++count;
        closedir(dir);
    }
    long running = 0;
    if (FILE* f = std::fopen((proc + "/stat").c_str(), "r")) {
        char piece[256]; // a longer line is tested in pieces
        long v = 0;
        while (std::fgets(piece, sizeof piece, f)) {
            if (std::sscanf(piece, "procs_running %ld", &v) == 1) {
                running = v;
                break;
            }
        }
        std::fclose(f);
    }
    return {std::to_string(count), std::to_string(running)};
}

void qk_start_common(Display* display, Window window) {
    if (g_opts.logging_path.empty() && g_opts.screenshot_path.empty()) return;
    g_plan = {g_opts.logging_path, g_opts.screenshot_path, g_opts.interval, g_opts.verbosity};
    qk_wake_pipe_create(g_qk_wait);
    if (!g_plan.logging_path.empty()) {
        std::string err;
        if (!g_logger.open(g_plan.logging_path, "hangscope", {"process_count", "procs_running"},
                           err)) {
            std::fprintf(stderr, "error: %s\n", err.c_str());
            std::exit(2);
        }
        std::atexit(qk_close_logger);
    }
    std::signal(SIGTERM, on_sigterm);
    std::signal(SIGINT, on_sigint);
    install_sighup();
    // The time zone loaded before the thread exists: its rows' gmtime_r then only reads it.
    tzset();
    std::thread(qk_common_thread, display, window).detach();
}

void qk_common_thread(Display* display, Window window) {
    const Clock::time_point t0 = Clock::now();
    const bool log = !g_plan.logging_path.empty();
    bool shot = !g_plan.screenshot_path.empty();
    // The parser takes no shorter interval; a plan made otherwise must not spin either.
    const double interval = g_plan.interval >= kQkMinInterval ? g_plan.interval : kQkMinInterval;
    double next = 0;
    if (log) {
        take_sample(); // the first sample at once
        next = interval;
    }
    for (;;) {
        if (g_qk_stop.load()) {
            qk_close_logger();
            std::_Exit(0);
        }
        const double el = seconds_since(t0);
        if (shot && el >= kSettleSeconds) {
            take_screenshot(display, window);
            shot = false; // the display was closed: no screenshot, the samples go on
        }
        if (log && el >= next) {
            take_sample();
            next += interval;
            if (el >= next) next = el + interval; // missed samples are dropped
        }
        double wait = 0;
        if (shot && log)
            wait = std::min(kSettleSeconds, next) - el;
        else if (shot)
            wait = kSettleSeconds - el;
        else
            wait = next - el;
        if (wait > 0) wait_for(wait);
    }
}
