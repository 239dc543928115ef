// cmake --install: hangscope-why beside hangscope, with a man page that documents every
// option of its help, and no X library among what it links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "why_run.h"

namespace {

TEST(Install, ProgramAndManPage) {
    hs_test::TempDir prefix;
    const char* build = std::getenv("HS_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const hs_test::CmdResult install =
        hs_test::run_cmd({"cmake", "--install", build, "--prefix", prefix.path()}, {}, 60);
    ASSERT_EQ(install.status, 0) << install.out;

    const std::string bin = prefix.file("bin/hangscope-why");
    struct stat st;
    ASSERT_EQ(stat(bin.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXOTH);
    EXPECT_EQ(stat(prefix.file("bin/hangscope").c_str(), &st), 0);
    EXPECT_EQ(hs_test::run_cmd({bin, "--version"}, {}).out,
              "hangscope-why " HANGSCOPE_VERSION "\n");
    EXPECT_EQ(hs_test::run_cmd({prefix.file("bin/hangscope"), "--version"}, {}).out,
              "hangscope " HANGSCOPE_VERSION "\n");

    // Servers with a hung mount have no display: no X library at all.
    const std::string needed = hs_test::run_cmd({"readelf", "-d", bin}, {}).out;
    EXPECT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libX"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libxcb"), std::string::npos) << needed;

    const std::string page = prefix.file("share/man/man1/hangscope-why.1");
    std::string man = hs_test::read_file(page);
    ASSERT_FALSE(man.empty());
    man = std::regex_replace(man, std::regex("\\\\-"), "-");
    EXPECT_NE(man.find("hangscope-why " HANGSCOPE_VERSION), std::string::npos);
    const std::string help = hs_test::run_cmd({bin, "--help"}, {}).out;
    std::set<std::string> items;
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
        items.insert(it->str());
    EXPECT_EQ(items, (std::set<std::string>{"--watch", "--min-blocked", "--json", "--prometheus",
                                            "--stack", "--proc", "--help", "--version"}));
    for (const char* item : {".SH EXIT STATUS", ".SH FILES", "hangscope_blocked_tasks_by_mount",
                             "blocked_source", "longest_blocked_seconds"})
        items.insert(item);
    for (const std::string& item : items) {
        SCOPED_TRACE(item);
        EXPECT_NE(man.find(item), std::string::npos);
    }
    const hs_test::CmdResult groff =
        hs_test::run_cmd({"sh", "-c", "groff -man -Tutf8 -ww -z \"$0\" 2>&1", page}, {});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "");
}

} // namespace
