// The columns --columns chooses, their widths and their cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/columns.h"

namespace {

// Checks the column code from the command line to the sorted list: parsing the chosen set, sharing
// the width among its columns, then the text and order of the cells. Parsing reports failure
// through an empty set together with a message. The cell tests use one record with everything
// filled in and one with almost nothing, so known and unknown values are both seen.
struct ParseRow {
    const char* name;
    std::vector<std::string> rest;
    std::vector<Column> columns; // empty: an error
    std::string error;
};

TEST(Columns, ParsedFromTheArguments) {
    const ParseRow rows[] = {
        {"not given", {}, default_columns(), ""},
        {"other arguments", {"--rescan", "2"}, default_columns(), ""},
        {"a list",
         {"--columns", "pid,command,wchan,blocked,mount"},
         {Column::pid, Column::command, Column::wchan, Column::blocked, Column::mount},
         ""},
        {"with =",
         {"--columns=state,threads,syscall,file"},
         {Column::state, Column::threads, Column::syscall, Column::file},
         ""},
        {"the last wins", {"--columns=pid", "--columns", "age"}, {Column::age}, ""},
        {"unknown", {"--columns", "pid,PID"}, {}, "unknown column 'PID'"},
        {"trailing comma", {"--columns=pid,"}, {}, "unknown column ''"},
        {"no list", {"--columns"}, {}, "--columns needs a list of columns"},
    };
    for (const ParseRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::string error;
        EXPECT_EQ(parse_columns(r.rest, &error), r.columns);
        // Compares only the start of the message, so it may go on after the expected text.
        EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
    }
}

TEST(Columns, WidthsFollowTheRoom) {
    EXPECT_EQ(column_widths(default_columns(), kColumnsRoom),
              (std::vector<int>{100, 280, 280, 200}));
    // Twice the room doubles each width, so the columns keep their proportions.
    EXPECT_EQ(column_widths(default_columns(), 2 * kColumnsRoom),
              (std::vector<int>{200, 560, 560, 400}));
    // A set wider than the room shares it.
    int sum = 0;
    for (int w :
         column_widths({Column::pid, Column::command, Column::wchan, Column::file, Column::mount},
                       kColumnsRoom))
        sum += w;
    EXPECT_LE(sum, kColumnsRoom);
    // Rounding down costs each of the five columns less than a pixel, so fewer than 5 pixels may
    // be left over.
    EXPECT_GT(sum, kColumnsRoom - 5);
}

TEST(Columns, CellsAndTheirOrder) {
    dst_t a{4321, "dd", "wait_on_page", 183.4};
    // Differs from the age of 183.4, so a mix-up of the two columns would show.
    a.blocked = 20.5;
    a.threads = 4;
    a.stuck = 2;
    dst_t b{9876, "rsync", "do_sys_poll", 42.0};
    DstDetails details;
    details.mounts = {{"/srv/nfs", "nfs4", "fileserver:/export"}};
    // The 0 is an index into details.mounts. The empty wait has no mount and no call, which gives
    // an empty mount cell but "?" for the call.
    const DstWait wa{"write", "/srv/nfs/backup.img", 0}, wb{};
    EXPECT_EQ(cell_text(Column::age, a, wa, details), "183.4s");
    EXPECT_EQ(cell_text(Column::blocked, a, wa, details), "20.5s");
    EXPECT_EQ(cell_text(Column::blocked, b, wb, details), "?");
    EXPECT_EQ(cell_text(Column::threads, a, wa, details), "2 of 4");
    EXPECT_EQ(cell_text(Column::mount, a, wa, details), "/srv/nfs");
    EXPECT_EQ(cell_text(Column::mount, b, wb, details), "");
    EXPECT_EQ(cell_text(Column::syscall, b, wb, details), "?");
    // Numbers by value ("42.0s" sorts before "183.4s"), texts by their bytes.
    EXPECT_TRUE(sorts_before(Column::age, b, wb, a, wa, details));
    // As text "183.4s" would come first, since '1' is below '4'; by value 42.0 does.
    EXPECT_FALSE(sorts_before(Column::age, a, wa, b, wb, details));
    EXPECT_TRUE(sorts_before(Column::command, a, wa, b, wb, details));
    EXPECT_TRUE(sorts_before(Column::pid, a, wa, b, wb, details));
    // Neither record sets a state, so the cells are equal and neither sorts before the other, as a
    // strict ordering requires.
    EXPECT_FALSE(sorts_before(Column::state, a, wa, b, wb, details));
}

} // namespace
