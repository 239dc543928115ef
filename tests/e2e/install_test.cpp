// cmake --install: the program, its desktop entry and a man page that documents every
// option the program's own help lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "e2e/harness.h"

using namespace e2e;

TEST(Install, PutsProgramDesktopEntryAndManPageInPlace) {
    TempDir prefix;
    const char* build = std::getenv("HS_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    const CmdResult install =
        run_cmd({"cmake", "--install", build, "--prefix", prefix.path()}, {}, 60);
    ASSERT_EQ(install.status, 0) << install.out;

    const std::string bin = prefix.file("bin/hangscope");
    struct stat st;
    ASSERT_EQ(stat(bin.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(run_cmd({bin, "--version"}, {}).out, "hangscope " HANGSCOPE_VERSION "\n");

    const std::string desktop = read_file(prefix.file("share/applications/hangscope.desktop"));
    EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u);
    for (const char* line : {"\nType=Application\n", "\nName=hangscope\n", "\nExec=hangscope\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(desktop.find(line), std::string::npos);
    }

    std::string man = read_file(prefix.file("share/man/man1/hangscope.1"));
    ASSERT_FALSE(man.empty());
    man = std::regex_replace(man, std::regex("\\\\-"), "-");
    // Every version the page names is the program's: a new version needs its page brought along.
    const std::regex version("hangscope ([0-9]+\\.[0-9]+\\.[0-9]+)");
    int versions = 0;
    for (auto it = std::sregex_iterator(man.begin(), man.end(), version);
         it != std::sregex_iterator(); ++it, ++versions)
        EXPECT_EQ((*it)[1].str(), HANGSCOPE_VERSION);
    EXPECT_GT(versions, 0);
    std::set<std::string> documented_items;
    const std::string help = run_cmd({bin, "--help"}, {}).out;
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
        documented_items.insert(it->str());
    ASSERT_GE(documented_items.size(), 12u) << help;
    for (const char* item :
         {"QUILLKIT_THEME", "QUILLKIT_RENDER_MODE", "QUILLKIT_NO_CACHE", "QUILLKIT_ROUNDED",
          "DISPLAY", ".SH EXIT STATUS", ".SH FILES", ".SH ENVIRONMENT"})
        documented_items.insert(item);
    for (const std::string& item : documented_items) {
        SCOPED_TRACE(item);
        EXPECT_NE(man.find(item), std::string::npos);
    }
    // Well-formed for the formatter: no warnings.
    const CmdResult groff = run_cmd({"sh", "-c", "groff -man -Tutf8 -ww -z \"$0\" 2>&1",
                                     prefix.file("share/man/man1/hangscope.1")},
                                    {});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "");
}
