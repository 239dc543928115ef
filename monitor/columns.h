#pragma once
// The list's columns: which ones --columns LIST chooses, their titles and widths, the text
// of a record's cell and the order a column sorts by.
#include <string>
#include <vector>

#include "monitor/details.h"
#include "monitor/scanner.h"

enum class Column { pid, command, wchan, age, blocked, state, threads, syscall, file, mount };

// PID, COMMAND, WCHAN, PROC-AGE.
const std::vector<Column>& default_columns();

// The columns of "--columns LIST" or "--columns=LIST" in `rest` (LIST names them, separated by
// commas: pid, command, wchan, age, blocked, state, threads, syscall, file, mount), the default
// ones when not given; empty, with the error text in `error`, for an unknown or missing name.
std::vector<Column> parse_columns(const std::vector<std::string>& rest, std::string* error);

const char* column_title(Column c);

// Widths in pixels for a list `room` pixels wide (its width less its margins): the default
// columns have 100, 280, 280 and 200 at the default 860; other sets share it in proportion to
// their natural widths; all grow and shrink with the room in proportion.
std::vector<int> column_widths(const std::vector<Column>& columns, int room);
// The room of the default 920-pixel list.
constexpr int kColumnsRoom = 860;

// The cell of record `rec`, whose wait is `wait` (of `details`), in column `c`.
std::string cell_text(Column c, const dst_t& rec, const DstWait& wait, const DstDetails& details);

// Whether record `a` sorts before record `b` by column `c` (numbers by value, texts by their
// bytes); equal records tie.
bool sorts_before(Column c, const dst_t& a, const DstWait& wa, const dst_t& b, const DstWait& wb,
                  const DstDetails& details);
