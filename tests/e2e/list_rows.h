#pragma once
// The rows of the real window's list, as a test reaches them with real input: on a machine
// where other processes are stuck too, the test's own may lie below the rows shown.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

constexpr int kFirstRowY = 92; // top of the list's first row
constexpr int kRowHeight = 18;
constexpr int kShown = 22; // rows the list shows at the window's first size

// A report line "  %6d %-16s %-14s %7.1fs".
struct ReportRow {
    int pid = 0;
    std::string comm;
    double age = -1;
};

// The rows of the last report in `out`.
inline std::vector<ReportRow> last_report(const std::string& out) {
    std::vector<ReportRow> rows;
    for (const std::string& line : split_lines(out)) {
        if (line.find("PROC-AGE") != std::string::npos) {
            rows.clear();
            continue;
        }
        std::istringstream in(line);
        ReportRow row;
        std::string wchan, age;
        if (line.rfind("  ", 0) == 0 && in >> row.pid >> row.comm >> wchan >> age) {
            row.age = std::atof(age.c_str());
            rows.push_back(row);
        }
    }
    return rows;
}

inline int index_of(const std::vector<ReportRow>& rows, int pid) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].pid == pid) return static_cast<int>(i);
    return -1;
}

// One input, then the window's wait for the next.
inline bool input(App& app, const std::function<bool()>& send) {
    const long before = app.proc->sleeps();
    return send() && app.proc->wait_idle(10, before);
}

inline bool click_row(App& app, const XServer& x, int shown_index) {
    return input(
        app, [&] { return click(x, app.window, 300, kFirstRowY + shown_index * kRowHeight + 9); });
}

// Turns the wheel (three rows a notch) from the list shown from row `top` until row `at` of
// `count` is in view; the first row shown then, or -1 when an input failed or there is no
// such row.
inline int scroll_to_row(App& app, const XServer& x, int at, int count, int top = 0) {
    if (at < 0 || at >= count) return -1;
    while (at >= top + kShown || at < top) {
        const int button = at < top ? 4 : 5;
        if (!input(app, [&] { return click(x, app.window, 300, 300, button); })) return -1;
        top = button == 5 ? std::min(top + 3, count - kShown) : std::max(top - 3, 0);
    }
    return top;
}

// Shows row `at` of `count` and clicks it; the first row shown then, or -1 when an input
// failed.
inline int select_row(App& app, const XServer& x, int at, int count) {
    const int top = scroll_to_row(app, x, at, count);
    return top >= 0 && click_row(app, x, at - top) ? top : -1;
}

} // namespace e2e
