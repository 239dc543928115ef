#pragma once
// The list's rows: the records shown, in the chosen columns, in scan order or sorted by a
// column. GUI thread only.
#include <vector>

#include "monitor/columns.h"
#include "monitor/details.h"
#include "monitor/scanner.h"
#include "toolkit/list_view.h"

// The columns shown (the default ones until set).
void rows_set_columns(std::vector<Column> columns);
const std::vector<Column>& rows_columns();

// The records shown now and what the details band knows of them.
void rows_set(const dst_t* records, int count, DstDetails details);
const std::vector<dst_t>& rows_records();
const DstDetails& rows_details();

// The table's rows made from the records in the current order, and its sort mark.
void rows_fill(TListView& table);
// The record shown in row `row`, or -1.
int rows_record(int row);
// The row that shows the process `pid`, or -1.
int rows_find(int pid);

// Sorts by column `index` of the columns shown, in reverse when it already sorts by it.
void rows_sort_by(int index);
