// hangscope over a slow network link, today's binary against this build's, in one run.
// An Xvfb without MIT-SHM and without a TCP listener of its own; in front of it a delaying
// proxy on 127.0.0.1 that forwards each connection to the server's Unix socket, holds every
// chunk 25 ms in each direction (a 50 ms round trip, as over ssh -X to a distant host),
// counts the bytes each way and the replies the client waits for. Measured per look
// (flat, --theme github-dark): start-up until the window is viewable and its drawing done
// (the link quiet after bytes have passed), a click on "Refresh",
// an arrow key in the list. An interaction lasts from the input's arrival at the proxy to
// the delivery of the last request it caused, once the link has been quiet for 0.5 s.
// Each program is launched --repeat times (at least 7) per look, the two taking turns, and
// every figure is the median of those launches, printed with its spread.
//   bench/net --before OLD_HANGSCOPE [--after NEW_HANGSCOPE] [--repeat N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDelay = std::chrono::milliseconds(25);
constexpr auto kQuiet = std::chrono::milliseconds(500);

double seconds_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Counters of all connections, both directions.
struct Link {
    std::atomic<long long> to_server{0};
    std::atomic<long long> to_client{0};
    std::atomic<long> replies{0};
    std::mutex mu;
    Clock::time_point last_activity = Clock::now();   // any byte, either way
    Clock::time_point last_delivery = Clock::now();   // last byte handed to the server
    Clock::time_point first_to_client = Clock::now(); // first byte from the server since mark()
    bool marked = false;

    void mark() {
        std::lock_guard<std::mutex> lock(mu);
        marked = true;
    }
    void touched(bool delivery_to_server) {
        std::lock_guard<std::mutex> lock(mu);
        last_activity = Clock::now();
        if (delivery_to_server) last_delivery = last_activity;
    }
    void from_server() {
        std::lock_guard<std::mutex> lock(mu);
        if (marked) {
            first_to_client = Clock::now();
            marked = false;
        }
    }
};
Link g_link;

// Finds the replies in the stream from the server: after the set-up answer (8 bytes and its
// length in words), 32-byte units, where a reply (first byte 1) and a generic event (35)
// carry more words. The client's byte order is little-endian, as on every host we run on.
struct ReplyCounter {
    std::vector<unsigned char> pending;
    bool setup_done = false;
    void feed(const unsigned char* p, size_t n) {
        pending.insert(pending.end(), p, p + n);
        size_t at = 0;
        for (;;) {
            const size_t left = pending.size() - at;
            if (!setup_done) {
                if (left < 8) break;
                const size_t words = pending[at + 6] | pending[at + 7] << 8;
                if (left < 8 + 4 * words) break;
                at += 8 + 4 * words;
                setup_done = true;
                continue;
            }
            if (left < 32) break;
            const unsigned char kind = pending[at] & 0x7F;
            size_t size = 32;
            if (kind == 1 || kind == 35) {
                const uint32_t words = pending[at + 4] | pending[at + 5] << 8 |
                                       pending[at + 6] << 16 | uint32_t(pending[at + 7]) << 24;
                size += 4 * static_cast<size_t>(words);
            }
            if (left < size) break;
            if (kind == 1) g_link.replies.fetch_add(1);
            at += size;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
    }
};

// One direction of one connection: a reader that stamps every chunk, a writer that hands it
// on 25 ms later.
class Pump {
  public:
    Pump(int from, int to, bool to_server) : from_(from), to_(to), to_server_(to_server) {}
    void run() {
        std::thread writer([this] { write_loop(); });
        ReplyCounter replies;
        std::vector<unsigned char> buf(65536);
        for (;;) {
            const ssize_t n = read(from_, buf.data(), buf.size());
            if (n <= 0) break;
            if (!to_server_) {
                g_link.from_server();
                replies.feed(buf.data(), static_cast<size_t>(n));
            }
            g_link.touched(false);
            std::lock_guard<std::mutex> lock(mu_);
            chunks_.push_back({Clock::now() + kDelay, {buf.begin(), buf.begin() + n}});
            cv_.notify_one();
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
            cv_.notify_one();
        }
        writer.join();
        shutdown(to_, SHUT_WR);
    }

  private:
    struct Chunk {
        Clock::time_point due;
        std::vector<unsigned char> bytes;
    };
    void write_loop() {
        for (;;) {
            Chunk c;
            {
                std::unique_lock<std::mutex> lock(mu_);
                cv_.wait(lock, [this] { return done_ || !chunks_.empty(); });
                if (chunks_.empty()) return;
                c = std::move(chunks_.front());
                chunks_.pop_front();
            }
            std::this_thread::sleep_until(c.due);
            size_t off = 0;
            while (off < c.bytes.size()) {
                const ssize_t n = write(to_, c.bytes.data() + off, c.bytes.size() - off);
                if (n <= 0) return;
                off += static_cast<size_t>(n);
            }
            (to_server_ ? g_link.to_server : g_link.to_client)
                .fetch_add(static_cast<long long>(c.bytes.size()));
            g_link.touched(to_server_);
        }
    }
    int from_, to_;
    bool to_server_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Chunk> chunks_;
    bool done_ = false;
};

void serve_connection(int client, std::string socket_path) {
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(client);
        if (server >= 0) close(server);
        return;
    }
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Pump up(client, server, true), down(server, client, false);
    std::thread t([&down] { down.run(); });
    up.run();
    t.join();
    close(client);
    close(server);
}

// Listens on 127.0.0.1 at the port of an X display number (6000 + n); returns n, or -1.
int listen_for_display(int& listener) {
    for (int n = 150; n < 250; ++n) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(6000 + n));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 16) == 0)
            return n;
        close(listener);
    }
    return -1;
}

// Xvfb without shared memory and TCP; its display number, or -1.
int start_xvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-extension", "MIT-SHM", "-nolisten", "tcp", "-noreset", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    pollfd p{fds[0], POLLIN, 0};
    ssize_t n = 0;
    if (poll(&p, 1, 20000) > 0) n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    return n > 0 ? std::atoi(buf) : -1;
}

// Runs a command to its end with DISPLAY set; its standard output.
std::string run(const std::string& display, const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

struct Cost {
    double seconds = 0;
    double up = 0;      // bytes to the server
    double down = 0;    // bytes to the client
    double replies = 0; // replies waited for
};

// Waits until the link has been quiet for kQuiet (at most 30 s); the cost since `start`
// with the counters taken then. With `some`, a link still quiet since before `start` does not
// count: the wait goes on until bytes have passed since then and the link is quiet again.
Cost settle(Clock::time_point start, long long up0, long long down0, long replies0,
            bool some = false) {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(g_link.mu);
        const bool passed =
            !some || (g_link.last_delivery > start &&
                      g_link.to_server.load() + g_link.to_client.load() > up0 + down0);
        if ((passed && Clock::now() - g_link.last_activity >= kQuiet) || Clock::now() > limit) {
            return {seconds_since(start, g_link.last_delivery),
                    static_cast<double>(g_link.to_server.load() - up0),
                    static_cast<double>(g_link.to_client.load() - down0),
                    static_cast<double>(g_link.replies.load() - replies0)};
        }
    }
}

// One input sent straight to the server (not through the link); its cost from the moment
// the server's first bytes after it reach the proxy.
template <class Input> Cost measure_input(Input input) {
    const long long up0 = g_link.to_server.load(), down0 = g_link.to_client.load();
    const long replies0 = g_link.replies.load();
    g_link.mark();
    const auto issued = Clock::now();
    input();
    Clock::time_point start = issued;
    {
        const auto limit = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> lock(g_link.mu);
            if (!g_link.marked) {
                start = g_link.first_to_client;
                break;
            }
            if (Clock::now() > limit) break;
        }
    }
    return settle(start, up0, down0, replies0, true);
}

// The runs of one figure: their median and spread, field by field.
struct Runs {
    std::vector<Cost> runs;
    static double median_of(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    template <class F> std::vector<double> field(F f) const {
        std::vector<double> v;
        for (const Cost& c : runs)
            v.push_back(f(c));
        return v;
    }
    template <class F> double median(F f) const { return median_of(field(f)); }
    // (max - min) / median: how far apart the runs were.
    template <class F> double spread(F f) const {
        const std::vector<double> v = field(f);
        const double m = median_of(v);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return m > 0 ? (*hi - *lo) / m : 0;
    }
    Cost median() const {
        return {median([](const Cost& c) { return c.seconds; }),
                median([](const Cost& c) { return c.up; }),
                median([](const Cost& c) { return c.down; }),
                median([](const Cost& c) { return c.replies; })};
    }
};

// Whether the programs run in a pid namespace of their own (root, and / a mount point).
bool g_own_pids = false;

struct Figures {
    Runs start, click, key;
};
struct Medians {
    Cost start, click, key;
};

// One launch of a binary in one look on the link: its start-up until the window is viewable
// and drawn (the link quiet after it), then one Refresh click and one arrow key.
void measure_once(const std::string& binary, const std::vector<std::string>& look,
                  const std::string& direct, const std::string& via_link, int run_index,
                  Figures* f) {
    const long long up0 = g_link.to_server.load(), down0 = g_link.to_client.load();
    const long replies0 = g_link.replies.load();
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // one group: unshare and the program, the first of its pid namespace
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        setenv("DISPLAY", via_link.c_str(), 1);
        for (const char* v :
             {"QUILLKIT_THEME", "QUILLKIT_RENDER_MODE", "QUILLKIT_ROUNDED", "QUILLKIT_NO_CACHE"})
            unsetenv(v);
        // In a pid namespace of its own where it can be made: the scan of a Refresh then
        // finds the same (none) at every launch, whatever else is stuck on the machine.
        std::vector<char*> args;
        if (g_own_pids)
            for (const char* a : {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"})
                args.push_back(const_cast<char*>(a));
        args.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& a : look)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The window first (viewable), then whatever its drawing sends until the link is quiet.
    const std::string window = run(direct, {"timeout", "30", "xdotool", "search", "--sync",
                                            "--onlyvisible", "--name", "hangscope - util_plovik"});
    f->start.runs.push_back(settle(started, up0, down0, replies0, true));
    const std::string id = window.substr(0, window.find('\n'));
    auto click = [&](int x, int y) {
        run(direct, {"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y),
                     "click", "1"});
    };
    // Example data gives the list rows; a click on the first focuses the list.
    measure_input([&] { click(290, 537); });
    measure_input([&] { click(300, 100); });
    f->click.runs.push_back(measure_input([&] { click(100, 537); }));
    // The scan may have left the list empty, and the button took its focus: the example
    // data again, the focus back, then the key.
    measure_input([&] { click(290, 537); });
    measure_input([&] { click(300, 100); });
    f->key.runs.push_back(measure_input([&] {
        // Through XTEST to the window under the pointer, as a user types.
        run(direct, {"xdotool", "mousemove", "--window", id, "300", "100", "key",
                     run_index % 2 ? "Up" : "Down"});
    }));
    for (const Cost* c : {&f->click.runs.back(), &f->key.runs.back()})
        if (c->up < 200) std::printf("  (%s: an input that drew nothing)\n", binary.c_str());
    // As the first process of its namespace the program takes no SIGTERM it has no handler
    // for, and unshare blocks it: the whole group goes at once.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void print_row(const char* what, const Runs& before, const Runs& after) {
    const Cost b = before.median(), a = after.median();
    auto secs = [](const Cost& c) { return c.seconds; };
    auto up = [](const Cost& c) { return c.up; };
    auto down = [](const Cost& c) { return c.down; };
    std::printf("  %-14s %7.3f s ±%3.0f%% %9.0f B up %9.0f B down %5.0f replies | %7.3f s ±%3.0f%% "
                "%9.0f B up %9.0f B down %5.0f replies | time x%.2f, bytes up x%.3f, down x%.3f\n",
                what, b.seconds, 50 * before.spread(secs), b.up, b.down, b.replies, a.seconds,
                50 * after.spread(secs), a.up, a.down, a.replies,
                a.seconds / std::max(b.seconds, 1e-9), a.up / std::max(b.up, 1.0),
                a.down / std::max(b.down, 1.0));
    const double most =
        std::max({before.spread(up), before.spread(down), after.spread(up), after.spread(down)});
    if (most > 0)
        std::printf("  %-14s (bytes apart between runs by up to %.1f%%)\n", "", 100 * most);
}

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char** argv) {
    std::string before, after = HS_HANGSCOPE;
    int repeat = 7; // launches of each program per look: a median of fewer flips
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--before") == 0) before = argv[i + 1];
        if (std::strcmp(argv[i], "--after") == 0) after = argv[i + 1];
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(7, std::atoi(argv[i + 1]));
    }
    for (const std::string& b : {before, after}) {
        if (b.empty() || access(b.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "net: no program %s (--before OLD --after NEW)\n", b.c_str());
            return 1;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    pid_t xvfb = -1;
    const int display = start_xvfb(xvfb);
    if (display < 0) {
        std::fprintf(stderr, "net: Xvfb did not start\n");
        return 1;
    }
    int listener = -1;
    const int port_display = listen_for_display(listener);
    if (port_display < 0) {
        std::fprintf(stderr, "net: no free port on 127.0.0.1\n");
        kill(xvfb, SIGTERM);
        return 1;
    }
    const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(display);
    std::thread([listener, socket_path] {
        for (;;) {
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0) return;
            std::thread(serve_connection, client, socket_path).detach();
        }
    }).detach();
    const std::string direct = ":" + std::to_string(display);
    const std::string via_link = "127.0.0.1:" + std::to_string(port_display);

    g_own_pids = std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") == 0;
    if (!g_own_pids)
        std::printf("(no pid namespace of their own: the machine's other stuck processes are "
                    "in every scan, and the figures move with them)\n");
    const bool same = std::system(("cmp -s '" + before + "' '" + after + "'").c_str()) == 0;
    bool same_within = true; // an A/A run: every median within 10 %
    std::printf("hangscope through a proxy delaying each direction by 25 ms (Xvfb without "
                "MIT-SHM): medians of %d launches each, before and after taking turns, with the "
                "spread (± half the range) of the times\n  before: %s\n  after:  %s\n",
                repeat, before.c_str(), after.c_str());
    struct Look {
        const char* name;
        std::vector<std::string> args;
    };
    bool targets = true;
    for (const Look& look :
         {Look{"flat", {}}, Look{"themed (github-dark)", {"--theme", "github-dark"}}}) {
        Figures fb, fa;
        for (int i = 0; i < repeat; ++i) {
            measure_once(before, look.args, direct, via_link, i, &fb);
            measure_once(after, look.args, direct, via_link, i, &fa);
        }
        const Medians b{fb.start.median(), fb.click.median(), fb.key.median()};
        const Medians a{fa.start.median(), fa.click.median(), fa.key.median()};
        std::printf("%s:          before | after | after/before\n", look.name);
        print_row("start-up", fb.start, fa.start);
        print_row("Refresh click", fb.click, fa.click);
        print_row("arrow key", fb.key, fa.key);
        for (const auto& [x, y] :
             {std::pair{b.start, a.start}, std::pair{b.click, a.click}, std::pair{b.key, a.key}})
            for (const auto& [u, v] : {std::pair{x.seconds, y.seconds}, std::pair{x.up, y.up},
                                       std::pair{x.down, y.down}})
                same_within = same_within && std::abs(v - u) <= 0.1 * std::max(u, v);
        if (look.args.empty()) {
            // No worse than today: within a tenth of today's time (one scheduling hiccup),
            // no more bytes.
            const bool met = a.click.seconds <= b.click.seconds * 1.1 + 0.01 &&
                             a.key.seconds <= b.key.seconds * 1.1 + 0.01 &&
                             a.start.seconds <= b.start.seconds * 1.1 + 0.01 &&
                             a.click.up <= b.click.up && a.click.down <= b.click.down;
            std::printf("  target flat no worse than before: %s\n", verdict(met));
            targets = targets && met;
        } else {
            const bool click_time = a.click.seconds <= 0.25;
            const bool click_bytes = a.click.up <= 32 * 1024 && a.click.down <= 32 * 1024;
            const bool key_time = a.key.seconds <= 0.10;
            const bool start_time = a.start.seconds <= 1.2;
            std::printf("  target Refresh click <= 0.25 s: %s (%.3f s); <= 32 KB each way: %s "
                        "(%.1f KB up, %.1f KB down)\n",
                        verdict(click_time), a.click.seconds, verdict(click_bytes),
                        a.click.up / 1024, a.click.down / 1024);
            std::printf("  target arrow key <= 0.10 s: %s (%.3f s); start-up <= 1.2 s: %s "
                        "(%.3f s)\n",
                        verdict(key_time), a.key.seconds, verdict(start_time), a.start.seconds);
            targets = targets && click_time && click_bytes && key_time && start_time;
        }
    }
    std::printf("all targets %s\n", targets ? "met" : "NOT met");
    if (same)
        std::printf("the same program before and after: every median within 10 %%: %s\n",
                    verdict(same_within));
    close(listener);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return 0;
}
