// What the details band says about the scan beyond the selected row: how many processes
// are not listed, the selected process that went, the scan's time with --rescan when nothing
// is stuck, and rescans that wait while the example data are shown. The pictures that count
// processes are taken in pid namespaces of their own, where only the tests' processes hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/app_test.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

constexpr Rect kBand = {20, 608, 920, 72};
constexpr int kFirstRowY = 92;
constexpr uint32_t kSelection = 0xB4CDF0; // the flat look's selected row

std::string helper(const char* name) {
    const char* dir = std::getenv("HS_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// Shell words that start `hs_dstate NAME` (the script's $0) holding one process in state D
// until the FIFO `$ARG` closes, and go on once it is in D: hs_dstate then prints its pid into
// the FIFO `$ARG.pipe`, which `read` waits on, and the pid is copied to `$ARG.pid` for the test.
// A helper that ends without a pid ends the script: no window starts without the stuck process.
std::string held_in_d(const std::string& name, int arg) {
    const std::string a = "\"$" + std::to_string(arg);
    return "\"$0\" " + name + " <" + a + "\" >" + a + ".pipe\" & read pid <" + a +
           ".pipe\" && [ -n \"$pid\" ] || exit 3; echo \"$pid\" >" + a + ".pid\"; ";
}

// The FIFOs of held_in_d for the FIFO `hold`, made in the test's folder.
bool make_hold(const std::string& hold) {
    return mkfifo(hold.c_str(), 0600) == 0 && mkfifo((hold + ".pipe").c_str(), 0600) == 0;
}

// `argv` run as the first process of a pid namespace of its own, on `x`, in the flat look.
std::unique_ptr<Proc> in_own_pids(const XServer& x, const std::vector<std::string>& argv,
                                  const TempDir& dir) {
    std::vector<std::string> all = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    all.insert(all.end(), argv.begin(), argv.end());
    Env env = x.env();
    for (const char* name :
         {"QUILLKIT_THEME", "QUILLKIT_RENDER_MODE", "QUILLKIT_ROUNDED", "QUILLKIT_NO_CACHE"})
        env[name] = kUnset;
    return std::make_unique<Proc>(all, env, dir.path());
}

// Waits until `text` is drawn in `area` of the window; the picture then in `im`.
bool shows(const XServer& x, Window w, Rect area, const std::string& text, Image* im) {
    return wait_until(
        [&] {
            *im = grab(x.display(), w);
            return has_text(x.display(), *im, area, text);
        },
        20);
}

// The third argument of the system call `pid` sleeps in, as /proc/PID/syscall gives it
// ("7 0x... 0x1 0xffffffff ..." for poll without a timeout: the int -1); empty when unknown.
std::string poll_timeout(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, fds, nfds, timeout;
    in >> number >> fds >> nfds >> timeout;
    return number == "7" ? timeout : "";
}

} // namespace

TEST(BandState, CountsEveryProcessFoundAndSaysHowManyAreNotListed) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    // 140 stuck: the list holds 128. The ten blocked longest have the highest pids.
    auto p = in_own_pids(x, {helper("hs_hang_order"), "130", "10", hangscope_path()}, dir);
    const Window w = find_window(x.display(), kTitle, 60);
    ASSERT_NE(w, 0u) << p->err();
    Image im;
    EXPECT_TRUE(shows(x, w, {20, 40, 920, 26}, "hangscope: 140 process(es) in D-state now", &im));
    EXPECT_TRUE(
        shows(x, w, kBand, "rows 1-22 of 140, 12 not listed (hangscope-why lists them all)", &im))
        << p->err();
    EXPECT_TRUE(p->wait_out("  (12 more not listed)\n", 1, 20)) << p->out();
}

TEST(BandState, TheSelectedProcessThatWentIsNamedAndNotReplaced) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string gone = dir.file("gone"), stays = dir.file("stays");
    ASSERT_TRUE(make_hold(gone));
    ASSERT_EQ(mkfifo(stays.c_str(), 0600), 0);
    // hs-gone first (the lower pid, so the first row, selected), then hs-stays; each holds
    // its process until its FIFO closes.
    const std::string script = held_in_d("hs-gone", 1) + "\"$0\" hs-stays <\"$2\" >/dev/null & "
                                                         "exec \"$3\" --rescan 0.2";
    auto p = in_own_pids(
        x, {"sh", "-c", script, helper("hs_dstate"), gone, stays, hangscope_path()}, dir);
    // Opened for writing once the helpers read them: their end closes both.
    const int gone_fd = open(gone.c_str(), O_WRONLY);
    const int stays_fd = open(stays.c_str(), O_WRONLY);
    ASSERT_GE(gone_fd, 0);
    ASSERT_GE(stays_fd, 0);
    const Window w = find_window(x.display(), kTitle, 60);
    ASSERT_NE(w, 0u) << p->err();
    Image im;
    ASSERT_TRUE(shows(x, w, {20, kFirstRowY, 920, 36}, "hs-stays", &im));
    ASSERT_TRUE(has_text(x.display(), im, {20, kFirstRowY, 920, 18}, "hs-gone"));
    ASSERT_EQ(im.at(900, kFirstRowY + 9), kSelection);
    const std::string pid = split_lines(read_file(gone + ".pid")).at(0);

    close(gone_fd);
    EXPECT_TRUE(shows(
        x, w, kBand,
        "pid " + pid + " (hs-gone) is no longer listed: it ended or is no longer stuck", &im));
    // hs-stays took the first row, not the selection.
    EXPECT_TRUE(has_text(x.display(), im, {20, kFirstRowY, 920, 18}, "hs-stays"));
    EXPECT_NE(im.at(900, kFirstRowY + 9), kSelection);
    close(stays_fd);
}

// Run by an ordinary user, the window cannot read the wait channel of root's stuck process:
// the band says once what that takes, and says nothing of it when run by root.
TEST(BandState, WaitChannelsHiddenFromAnOrdinaryUserAreSaidToNeedRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to become another user";
    XServer x;
    ASSERT_TRUE(x.ok());
    const struct {
        const char* name;
        const char* as; // the runuser that starts hangscope; "": none, root
        bool hidden;
    } rows[] = {{"an ordinary user", "runuser -u nobody --", true}, {"root", "", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        // A copy of the program that the other user can reach: a checkout may be root's alone.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string program = dir.file("hangscope");
        write_file(program, read_file(hangscope_path()));
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        const std::string fifo = dir.file("hold");
        ASSERT_TRUE(make_hold(fifo));
        // Root's process held in state D until the FIFO closes, then the window.
        const std::string script =
            held_in_d("hs-hidden", 1) + "exec " + std::string(r.as) + " \"$2\"";
        auto p = in_own_pids(x, {"sh", "-c", script, helper("hs_dstate"), fifo, program}, dir);
        const int hold = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(hold, 0);
        const Window w = find_window(x.display(), kTitle, 60);
        EXPECT_NE(w, 0u) << p->err();
        const std::string pid = split_lines(read_file(fifo + ".pid")).at(0);
        Image im;
        EXPECT_TRUE(shows(x, w, kBand, "pid " + pid + " (hs-hidden)", &im)) << p->err();
        const std::string need = "wait channels of other users' tasks need root";
        EXPECT_EQ(r.hidden ? shows(x, w, kBand, need, &im) : has_text(x.display(), im, kBand, need),
                  r.hidden);
        // The row's wait channel as the text report gives it: "?" where it is hidden.
        EXPECT_TRUE(p->wait_out(" hs-hidden ", 1, 20)) << p->out();
        bool row = false;
        for (const std::string& line : split_lines(p->out())) {
            std::istringstream f(line);
            std::string listed, comm, wchan;
            if (!(f >> listed >> comm >> wchan) || listed != pid) continue;
            row = true;
            EXPECT_EQ(wchan == "?", r.hidden) << line;
        }
        EXPECT_TRUE(row) << p->out();
        close(hold);
    }
}

TEST(BandState, RescansTellTheirTimeAlsoWhenNothingIsStuck) {
    XServer x;
    ASSERT_TRUE(x.ok());
    for (const bool rescan : {true, false}) {
        SCOPED_TRACE(rescan ? "--rescan" : "no rescan");
        TempDir dir;
        std::vector<std::string> argv = {hangscope_path()};
        if (rescan) argv.push_back("--rescan=0.2");
        auto p = in_own_pids(x, argv, dir);
        const Window w = find_window(x.display(), kTitle, 20);
        ASSERT_NE(w, 0u) << p->err();
        ASSERT_TRUE(p->wait_out("PROC-AGE", rescan ? 2 : 1, 20));
        Image im;
        if (rescan) {
            EXPECT_TRUE(shows(x, w, kBand, "scanned ", &im));
        } else {
            // The window without a stuck process: the band says nothing.
            im = grab(x.display(), w);
            const uint32_t background = im.at(kBand.x, kBand.y);
            int inked = 0;
            for (int y = kBand.y; y < kBand.y + kBand.h; ++y)
                for (int bx = kBand.x; bx < kBand.x + kBand.w; ++bx)
                    inked += im.at(bx, y) != background;
            EXPECT_EQ(inked, 0);
        }
    }
}

TEST(BandState, ExampleDataStayUntilRefresh) {
    XServer x;
    TempDir dir;
    App app;
    ASSERT_TRUE(start_settled(x, {"--rescan", "0.2"}, dir, &app));
    Proc& p = *app.proc;
    ASSERT_TRUE(click(x, app.window, 290, 537));
    Image im;
    ASSERT_TRUE(
        shows(x, app.window, kBand, "example data, not a scan; rescans wait for Refresh", &im));
    // No rescan is due: the event loop waits for events without a timeout.
    const int reports = report_count(p.out());
    EXPECT_TRUE(wait_until([&] { return poll_timeout(p.pid()) == "0xffffffff"; }, 10))
        << poll_timeout(p.pid());
    EXPECT_EQ(report_count(p.out()), reports);
    EXPECT_TRUE(has_text(x.display(), grab(x.display(), app.window), {20, 40, 920, 26},
                         "hangscope: mock log -- 2 sample processes"));
    // Refresh: the rescans go on.
    ASSERT_TRUE(click(x, app.window, 100, 537));
    EXPECT_TRUE(p.wait_out("PROC-AGE", reports + 3, 20));
}
