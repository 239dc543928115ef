/*
 * Turns the user's choice of columns into what the list shows: a table gives each column its
 * option name, title and natural width, and the functions look their answers up there.
 * parse_columns yields the chosen set, column_widths shares the list's room among it, and
 * cell_text gives the text of one cell. sorts_before compares by number where a column has one and
 * otherwise by that same cell text. Apart from constant tables nothing is kept between calls.
 */
#include "monitor/columns.h"

#include <cstdio>
#include <cstring>

namespace {

struct ColumnInfo {
    Column column;
    const char* name;
    const char* title;
    int width; // natural width at the default room
};

// The first four widths add up to kColumnsRoom (100 + 280 + 280 + 200 = 860), so the default set
// is shown unscaled at that room. A new column also needs a case in cell_text and its name in the
// error text of parse_columns.
constexpr ColumnInfo kColumns[] = {
    {Column::pid, "pid", "PID", 100},
    {Column::command, "command", "COMMAND", 280},
    {Column::wchan, "wchan", "WCHAN", 280},
    {Column::age, "age", "PROC-AGE", 200},
    {Column::blocked, "blocked", "BLOCKED", 120},
    {Column::state, "state", "STATE", 70},
    {Column::threads, "threads", "THREADS", 90},
    {Column::syscall, "syscall", "SYSCALL", 130},
    {Column::file, "file", "FILE", 320},
    {Column::mount, "mount", "MOUNT", 240},
};

const ColumnInfo& info(Column c) {
    for (const ColumnInfo& i : kColumns)
        if (i.column == c) return i;
    // Reached only for a column without a row in the table; the pid row stands in.
    return kColumns[0];
}

std::string seconds(double s) {
    if (s < 0) return "?";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fs", s);
    return buf;
}

std::string mount_of(const DstWait& wait, const DstDetails& details) {
    if (wait.mount < 0 || wait.mount >= static_cast<int>(details.mounts.size())) return "";
    return details.mounts[static_cast<size_t>(wait.mount)].path;
}

// A column's number, for those that sort by value.
bool number_of(Column c, const dst_t& rec, double* value) {
    switch (c) {
    case Column::pid:
        *value = rec.pid;
        return true;
    case Column::age:
        *value = rec.age;
        return true;
    case Column::blocked:
        *value = rec.blocked;
        return true;
    case Column::threads:
        *value = rec.threads;
        return true;
    default:
        return false;
    }
}

} // namespace

const std::vector<Column>& default_columns() {
    static const std::vector<Column> columns = {Column::pid, Column::command, Column::wchan,
                                                Column::age};
    return columns;
}

std::vector<Column> parse_columns(const std::vector<std::string>& rest, std::string* error) {
    std::vector<Column> columns = default_columns();
    for (size_t i = 0; i < rest.size(); ++i) {
        std::string list;
        if (rest[i] == "--columns") {
            if (i + 1 == rest.size()) {
                *error = "--columns needs a list of columns";
                return {};
            }
            list = rest[++i];
        } else if (rest[i].rfind("--columns=", 0) == 0) {
            // 10 is the length of "--columns=".
            list = rest[i].substr(10);
        } else {
            continue;
        }
        // Each list replaces the one before, so the last --columns wins, but a bad name in an
        // earlier one still fails the call.
        columns.clear();
        size_t start = 0;
        for (;;) {
            // An empty name matches no column, so "pid,,age", a trailing comma and an empty list
            // are errors. A repeated name is kept: "pid,pid" gives two columns.
            const size_t comma = list.find(',', start);
            const std::string name =
                list.substr(start, comma == std::string::npos ? comma : comma - start);
            bool known = false;
            for (const ColumnInfo& c : kColumns)
                if (name == c.name) {
                    columns.push_back(c.column);
                    known = true;
                }
            if (!known) {
                *error = "unknown column '" + name +
                         "' (columns: pid, command, wchan, age, blocked, state, threads, "
                         "syscall, file, mount)";
                return {};
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return columns;
}

const char* column_title(Column c) {
    return info(c).title;
}

std::vector<int> column_widths(const std::vector<Column>& columns, int room) {
    long natural = 0;
    for (Column c : columns)
        natural += info(c).width;
    // At the default room a set narrower than it keeps its natural widths.
    const long base = natural > kColumnsRoom ? natural : kColumnsRoom;
    // Multiplied before dividing, and rounded down: all ten columns have 1830 natural pixels, so
    // at room 860 pid gets 100 * 860 / 1830 = 46. The widths may add up to slightly less than the
    // room.
    std::vector<int> widths;
    for (Column c : columns)
        widths.push_back(static_cast<int>(info(c).width * static_cast<long>(room) / base));
    return widths;
}

std::string cell_text(Column c, const dst_t& rec, const DstWait& wait, const DstDetails& details) {
    char buf[32];
    switch (c) {
    case Column::pid:
        std::snprintf(buf, sizeof buf, "%d", rec.pid);
        return buf;
    case Column::command:
        return rec.comm;
    case Column::wchan:
        return rec.wchan;
    case Column::age:
        std::snprintf(buf, sizeof buf, "%.1fs", rec.age);
        return buf;
    case Column::blocked:
        return seconds(rec.blocked);
    case Column::state:
        return "D";
    case Column::threads:
        std::snprintf(buf, sizeof buf, "%d of %d", rec.stuck, rec.threads);
        return buf;
    case Column::syscall:
        return wait.syscall.empty() ? "?" : wait.syscall;
    case Column::file:
        return wait.file;
    case Column::mount:
        return mount_of(wait, details);
    }
    return "";
}

bool sorts_before(Column c, const dst_t& a, const DstWait& wa, const dst_t& b, const DstWait& wb,
                  const DstDetails& details) {
    double x = 0, y = 0;
    // Threads sort by their total, not by the stuck count the cell begins with: "3 of 4" comes
    // before "1 of 8". An unknown blocked time is negative and so comes before known ones.
    if (number_of(c, a, &x) && number_of(c, b, &y)) return x < y;
    return cell_text(c, a, wa, details) < cell_text(c, b, wb, details);
}
