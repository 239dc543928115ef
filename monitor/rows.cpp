/*
 * Keeps the last scan's records and details in file-level state and shows them through an index
 * order, so sorting never moves a record. rows_set and rows_sort_by both rebuild that order;
 * rows_fill, rows_record and rows_find then read it to go between table rows and records.
 * rows_set_columns only drops the sort column: the order stays as it was until one of those two
 * runs.
 */
#include "monitor/rows.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "proc/printable.h"

namespace {

std::vector<Column> g_columns = default_columns();
std::vector<dst_t> g_records;
DstDetails g_details;
// Row i shows g_records[g_order[i]].
std::vector<int> g_order;
int g_sort_column = -1; // index into g_columns; -1: scan order
bool g_sort_descending = false;

// The details may hold fewer waits than there are records; a record past their end gets a default
// wait.
DstWait wait_of(int record) {
    return record < static_cast<int>(g_details.waits.size()) ? g_details.waits[record] : DstWait{};
}

void order_rows() {
    // Restarts from scan order each time, so with no sort column the rows simply follow the scan.
    g_order.resize(g_records.size());
    std::iota(g_order.begin(), g_order.end(), 0);
    if (g_sort_column < 0 || g_sort_column >= static_cast<int>(g_columns.size())) return;
    const Column c = g_columns[static_cast<size_t>(g_sort_column)];
    // Ties by pid, whichever way the column runs.
    std::stable_sort(g_order.begin(), g_order.end(), [c](int i, int j) {
        const dst_t &a = g_records[i], &b = g_records[j];
        const DstWait wa = wait_of(i), wb = wait_of(j);
        // Asked both ways, because equal answers mean a tie. Descending swaps the two answers
        // instead of reversing the list, so pids 3 and 7 with equal cells stand as 3, 7 in either
        // direction.
        const bool before = sorts_before(c, a, wa, b, wb, g_details);
        const bool after = sorts_before(c, b, wb, a, wa, g_details);
        if (before != after) return g_sort_descending ? after : before;
        return a.pid < b.pid;
    });
}

} // namespace

void rows_set_columns(std::vector<Column> columns) {
    g_columns = std::move(columns);
    g_sort_column = -1;
}

const std::vector<Column>& rows_columns() {
    return g_columns;
}

void rows_set(const dst_t* records, int count, DstDetails details) {
    // A negative count, such as a failed scan's -1, empties the list.
    g_records.assign(records, records + std::max(count, 0));
    g_details = std::move(details);
    order_rows();
}

const std::vector<dst_t>& rows_records() {
    return g_records;
}

const DstDetails& rows_details() {
    return g_details;
}

void rows_fill(TListView& table) {
    table.rows.clear();
    for (int record : g_order) {
        std::vector<std::string> cells;
        for (Column c : g_columns)
            cells.push_back(
                qk_printable(cell_text(c, g_records[record], wait_of(record), g_details)));
        table.rows.push_back(std::move(cells));
    }
    table.sort_column = g_sort_column;
    table.sort_descending = g_sort_descending;
}

int rows_record(int row) {
    return row >= 0 && row < static_cast<int>(g_order.size()) ? g_order[row] : -1;
}

int rows_find(int pid) {
    for (size_t i = 0; i < g_order.size(); ++i)
        if (g_records[g_order[i]].pid == pid) return static_cast<int>(i);
    return -1;
}

void rows_sort_by(int index) {
    if (index < 0 || index >= static_cast<int>(g_columns.size())) return;
    // Compared before g_sort_column changes: a new column starts ascending, the same one again
    // turns descending, a third time ascending.
    g_sort_descending = index == g_sort_column && !g_sort_descending;
    g_sort_column = index;
    order_rows();
}
