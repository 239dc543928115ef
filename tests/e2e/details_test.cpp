// The details band of the real window on real stuck tasks: a process whose only stuck task is
// a worker thread, named by tid and name, its blocked time against hangscope-why's, the
// selection kept by pid across --rescan, and the wheel and the page keys on a long list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/app_test.h"
#include "e2e/harness.h"
#include "e2e/list_rows.h"
#include "support/dstate.h"
#include "support/stuck_thread.h"

using namespace e2e;

namespace {

constexpr Rect kBand = {20, 606, 920, 74};
constexpr uint32_t kSelection = 0xB4CDF0; // the list's selection without a theme

// Seconds hangscope-why says task `tid` has been blocked; -1 when it does not list it.
double why_blocked(int tid) {
    const char* dir = std::getenv("HS_BINARY_DIR");
    const CmdResult r = run_cmd({std::string(dir ? dir : ".") + "/hangscope-why", "--json"}, {});
    const auto scan = nlohmann::json::parse(r.out, nullptr, false);
    if (scan.is_discarded()) return -1;
    for (const auto& t : scan["tasks"])
        if (t["tid"] == tid && t["blocked_seconds"].is_number()) return t["blocked_seconds"];
    return -1;
}

// The tid of a task of `pid` other than its main thread that ps shows in state D; -1 when none.
int stuck_worker(pid_t pid) {
    std::istringstream in(run_cmd({"ps", "-L", "-o", "tid=,stat=", "-p", std::to_string(pid)},
                                  {{"LC_ALL", "C.UTF-8"}})
                              .out);
    int tid;
    std::string stat;
    while (in >> tid >> stat)
        if (tid != pid && stat.rfind('D', 0) == 0) return tid;
    return -1;
}

// "prefix0" to "prefix<n-1>".
std::vector<std::string> numbered(const std::string& prefix, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

std::string one_decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

} // namespace

class Details : public AppTest {};

TEST_F(Details, AStuckWorkerThreadListsItsProcessAndTheTimeItIsBlocked) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    hs_test::StuckThreadSpec spec;
    spec.process = "hsdet-main";
    spec.worker = "hsdet-worker";
    spec.delay = 8; // the process ages while its thread has not yet blocked
    const pid_t pid = hs_test::start_stuck_thread(spec, fds[0], fds[1]);
    ASSERT_GT(pid, 0);
    close(fds[0]);
    struct Release {
        int fd;
        pid_t pid;
        ~Release() {
            close(fd);
            hs_test::reap_stuck_thread(pid);
        }
    } release{fds[1], pid};
    int tid = -1;
    ASSERT_TRUE(wait_until([&] { return (tid = stuck_worker(pid)) > 0; }, 30))
        << "the worker did not reach state D";

    // The window's scan falls between the two readings of hangscope-why.
    const double before = why_blocked(tid);
    ASSERT_TRUE(start());
    const double after = why_blocked(tid);
    ASSERT_GE(before, 0);
    ASSERT_GE(after, before);

    const std::vector<ReportRow> rows = last_report(app.proc->out());
    const int at = index_of(rows, pid);
    ASSERT_GE(at, 0) << "the process of the stuck thread is not listed:\n" << app.proc->out();
    EXPECT_EQ(rows[at].comm, "hsdet-main");
    EXPECT_GE(rows[at].age, 8.0);
    ASSERT_GE(select_row(app, x, at, static_cast<int>(rows.size())), 0);

    const Image im = grab(x.display(), app.window);
    // The stuck thread by the tid ps shows in state D, and its name.
    const std::string head = "pid " + std::to_string(pid) +
                             " (hsdet-main): 1 of 2 threads stuck (tid " + std::to_string(tid) +
                             " hsdet-worker)";
    ASSERT_TRUE(has_text(x.display(), im, kBand, head));
    double shown = -1;
    for (double v = before - 0.1; v <= after + 0.1 && shown < 0; v += 0.05)
        if (has_text(x.display(), im, kBand, head + ", blocked " + one_decimal(v) + "s, in clone"))
            shown = v;
    EXPECT_GE(shown, 0) << "no blocked time between hangscope-why's " << before << " and " << after;
    EXPECT_LT(shown, rows[at].age - 7) << "the figure is the process's age";
}

// A rescan keeps the selected process selected and the list where it was; Refresh starts at
// the first row again.
TEST_F(Details, ARescanKeepsTheSelectionByPidAndRefreshResetsIt) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start(numbered("hsrsc-", 30), &error)) << error;

    ASSERT_TRUE(start({"--rescan", "1"}));
    // One of ours shown below the top, the list scrolled by the wheel: other processes may be
    // stuck before ours, and come and go between scans.
    const pid_t chosen = group.pids()[5];
    const std::string named = "pid " + std::to_string(chosen) + " (hsrsc-5)";
    int top = -1;
    ASSERT_TRUE(wait_until(
        [&] {
            // From the first row: Refresh, then the process chosen clicked, then the wheel.
            if (!input(app, [&] { return click(x, app.window, 100, 537); })) return false;
            const std::vector<ReportRow> rows = last_report(app.proc->out());
            const int n = static_cast<int>(rows.size());
            const int at = index_of(rows, chosen);
            if (at < 0 || (top = select_row(app, x, at, n)) < 0) return false;
            if (!input(app, [&] { return click(x, app.window, 300, 300, 5); })) return false;
            top = std::min(top + 3, n - kShown);
            return has_text(x.display(), grab(x.display(), app.window), kBand, named);
        },
        30))
        << app.proc->out();

    // Two more scans; the picture after them still shows the same process and rows.
    const int reports = report_count(app.proc->out());
    ASSERT_TRUE(app.proc->wait_out("PROC-AGE", reports + 2, 20));
    EXPECT_TRUE(wait_until(
        [&] {
            const Image im = grab(x.display(), app.window);
            const std::vector<ReportRow> rows = last_report(app.proc->out());
            const int at = index_of(rows, chosen);
            const std::string shown = "rows " + std::to_string(top + 1) + "-" +
                                      std::to_string(top + kShown) + " of " +
                                      std::to_string(rows.size());
            const bool in_view = at >= top && at < top + kShown;
            return at >= 0 &&
                   (!in_view ||
                    im.at(30, kFirstRowY + (at - top) * kRowHeight + 1) == kSelection) &&
                   has_text(x.display(), im, kBand, named) &&
                   has_text(x.display(), im, kBand, shown);
        },
        20))
        << app.proc->out();

    // The wheel turns the selection out of view: two more scans leave the rows where the user
    // turned them (not back at the selection), and the selection as it was.
    {
        const std::vector<ReportRow> rows = last_report(app.proc->out());
        const int n = static_cast<int>(rows.size());
        const int at = index_of(rows, chosen);
        ASSERT_TRUE(at >= 0 && (at < n - kShown || at >= kShown)) << app.proc->out();
        const int button = at < n - kShown ? 5 : 4;
        while (at >= top && at < top + kShown) {
            ASSERT_TRUE(input(app, [&] { return click(x, app.window, 300, 300, button); }));
            top = button == 5 ? std::min(top + 3, n - kShown) : std::max(top - 3, 0);
        }
        const int now = report_count(app.proc->out());
        ASSERT_TRUE(app.proc->wait_out("PROC-AGE", now + 2, 20));
        std::string shown;
        EXPECT_TRUE(wait_until(
            [&] {
                const Image im = grab(x.display(), app.window);
                // Fewer rows when others' processes have gone: the last ones shown then.
                const int rows_now = static_cast<int>(last_report(app.proc->out()).size());
                const int first = std::max(0, std::min(top, rows_now - kShown));
                shown = "rows " + std::to_string(first + 1) + "-" + std::to_string(first + kShown) +
                        " of " + std::to_string(rows_now);
                return has_text(x.display(), im, kBand, named) &&
                       has_text(x.display(), im, kBand, shown);
            },
            20))
            << shown << "\n"
            << app.proc->out();
    }

    // Refresh: the first row again, the process chosen no longer selected.
    ASSERT_TRUE(input(app, [&] { return click(x, app.window, 100, 537); }));
    EXPECT_TRUE(wait_until(
        [&] {
            const Image im = grab(x.display(), app.window);
            const std::vector<ReportRow> rows = last_report(app.proc->out());
            return !rows.empty() && im.at(30, kFirstRowY + 1) == kSelection &&
                   has_text(x.display(), im, kBand, "pid " + std::to_string(rows[0].pid) + " (") &&
                   !has_text(x.display(), im, kBand, named) &&
                   has_text(x.display(), im, kBand, "rows 1-22 of " + std::to_string(rows.size()));
        },
        20))
        << app.proc->out();
}

// The wheel moves the rows shown, the page keys the selection, which the rows follow.
TEST_F(Details, TheWheelAndThePageKeysMoveThroughALongList) {
    hs_test::DstateGroup group;
    std::string error;
    ASSERT_TRUE(group.start(numbered("hskey-", 30), &error)) << error;

    ASSERT_TRUE(start());
    const std::vector<ReportRow> rows = last_report(app.proc->out());
    const int n = static_cast<int>(rows.size());
    ASSERT_GT(n, kShown + 1);

    // Negative values count from the end: -1 is the last row.
    struct Step {
        const char* name;
        int button;      // 0: the key instead
        const char* key; // as xdotool names it
        int selected, top;
    };
    const Step steps[] = {
        {"a click on the first row", 1, "", 0, 0},
        {"the wheel down", 5, "", 0, 3},
        {"the wheel up", 4, "", 0, 0},
        {"Page Down", 0, "Next", kShown, 1},
        {"End", 0, "End", -1, -kShown},
        {"Page Up", 0, "Prior", -1 - kShown, -1 - kShown},
        {"Home", 0, "Home", 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(input(app, [&] {
            return s.button ? click(x, app.window, 300, kFirstRowY + 9, s.button)
                            : key(x, app.window, s.key);
        }));
        const int selected = s.selected < 0 ? n + s.selected : s.selected;
        const int top = s.top < 0 ? n + s.top : s.top;
        const Image im = grab(x.display(), app.window);
        char shown[64];
        std::snprintf(shown, sizeof shown, "rows %d-%d of %d", top + 1, top + kShown, n);
        // Not every row fits: the band says which are shown.
        EXPECT_TRUE(has_text(x.display(), im, kBand, shown)) << shown;
        EXPECT_TRUE(
            has_text(x.display(), im, kBand, "pid " + std::to_string(rows[selected].pid) + " ("));
        if (selected >= top && selected < top + kShown)
            EXPECT_EQ(im.at(30, kFirstRowY + (selected - top) * kRowHeight + 1), kSelection);
        else
            EXPECT_EQ(rows_with_ink(im, 21, kFirstRowY, 900, kShown, kSelection), 0);
        EXPECT_TRUE(has_text(x.display(), im, {20, kFirstRowY, 120, kRowHeight},
                             std::to_string(rows[top].pid)));
    }
}

// The example data's details say they are an example, for each row selected.
TEST_F(Details, TheExampleDataSaysItIsAnExample) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(input(app, [&] { return click(x, app.window, 290, 537); }));
    ASSERT_TRUE(app.proc->wait_out("hangscope: mock log -- 2 sample processes", 1, 10));
    Image im = grab(x.display(), app.window);
    for (const char* line :
         {"example: pid 4321 (dd): 1 of 1 thread stuck, blocked 183.4s, in write",
          "example: file /srv/nfs/backup.img on mount /srv/nfs (nfs4 fileserver:/export)",
          "example: mount /srv/nfs (nfs4 fileserver:/export): 1 task stuck, longest 183.4s",
          "example data, not a scan"})
        EXPECT_TRUE(has_text(x.display(), im, kBand, line)) << line;
    EXPECT_FALSE(has_text(x.display(), im, kBand, "scanned"));

    ASSERT_TRUE(click_row(app, x, 1));
    im = grab(x.display(), app.window);
    EXPECT_TRUE(has_text(x.display(), im, kBand,
                         "example: pid 9876 (rsync): 1 of 1 thread stuck, blocked 42.0s, in read"));
    EXPECT_TRUE(
        has_text(x.display(), im, kBand,
                 "example: file /media/usb/photos.tar on mount /media/usb (vfat /dev/sdb1)"));
}
