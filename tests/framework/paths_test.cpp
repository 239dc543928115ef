#include "framework/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace {

TEST(MakeParentDirs, CreatesEachPrefix) {
    struct Row {
        const char* path; // relative to the test directory, which is the current directory
        std::vector<std::string> dirs;
    };
    const std::vector<Row> table = {
        {"a/b/c.csv", {"a", "a/b"}}, {"./logs/x.csv", {"logs"}},   {"plain.csv", {}},
        {"one/x.png", {"one"}},      {"d//e/f.png", {"d", "d/e"}}, {"g/h/", {"g", "g/h"}},
    };
    const auto cwd = std::filesystem::current_path();
    for (const Row& row : table) {
        SCOPED_TRACE(row.path);
        TempDir dir;
        std::filesystem::current_path(dir.path);
        qk_make_parent_dirs(row.path);
        std::vector<std::string> made;
        for (const auto& e : std::filesystem::recursive_directory_iterator("."))
            made.push_back(e.path().lexically_relative(".").generic_string());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, row.dirs);
        std::filesystem::current_path(cwd);
    }
}

} // namespace
