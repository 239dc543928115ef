// How hangscope ends by itself: served requests, option errors, no display, an unusable log
// file, a screenshot that cannot be written.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "framework/csv_log.h"
#include "framework/png.h"

using namespace e2e;

namespace {

// What the logger itself says about `path`, so the expected message is its own.
std::string logger_error(const std::string& path) {
    QkCsvLogger logger;
    std::string err;
    EXPECT_FALSE(logger.open(path, "hangscope", {"process_count", "procs_running"}, err));
    return err;
}

// What the PNG writer says about `path`.
std::string png_error(const std::string& path) {
    std::string err;
    EXPECT_FALSE(qk_write_png_rgb(path, 1, 1, {0, 0, 0}, err));
    return err;
}

} // namespace

TEST(Start, EndsWithTheStatusOfItsRequest) {
    XServer x;
    ASSERT_TRUE(x.ok());
    TempDir dir;
    const std::string foreign = dir.file("foreign.csv");
    write_file(foreign, "timestamp,app,event,other\n");
    const std::string unopenable = "/proc/hs-e2e-no-such-dir/log.csv";
    const std::string unwritable = "/proc/hs-e2e-no-such-dir/shot.png";

    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool display;
        int status;
        std::string out_prefix; // standard output begins with this ("" = nothing written)
        std::string err_prefix; // standard error begins with this ("" = nothing written)
        bool exact;             // the two texts are the whole output
    };
    const std::vector<Row> rows = {
        {"help",
         {"--help"},
         false,
         0,
         "usage: hangscope [common options] [app options]\n",
         "",
         false},
        {"version", {"--version"}, false, 0, "hangscope " HANGSCOPE_VERSION "\n", "", true},
        {"theme list",
         {"--theme"},
         false,
         0,
         "Available themes (--theme <name> or QUILLKIT_THEME=<name>):\n",
         "",
         false},
        {"unknown option", {"--bogus"}, true, 2, "", "error: unknown option --bogus\n", false},
        {"unknown theme",
         {"--theme", "nosuch"},
         true,
         2,
         "",
         "error: unknown theme 'nosuch'\n",
         false},
        {"no display", {}, false, 1, "", "hangscope: cannot open display\n", true},
        {"rescan in the usage",
         {"--help"},
         false,
         0,
         "usage: hangscope [common options] [app options]\napp options:\n  --rescan SECONDS       "
         "scan again every SECONDS, at least 0.1 (default: off)\n  --columns LIST  ",
         "",
         false},
        {"rescan without seconds",
         {"--rescan"},
         true,
         2,
         "",
         "error: --rescan needs seconds\nusage: hangscope",
         false},
        {"rescan too often",
         {"--rescan=0.05"},
         true,
         2,
         "",
         "error: invalid --rescan '0.05' (must be a number of seconds >= 0.1)\n",
         false},
        {"rescan not a number",
         {"--rescan", "soon"},
         true,
         2,
         "",
         "error: invalid --rescan 'soon' (must be a number of seconds >= 0.1)\n",
         false},
        // Values that are no interval: too short to move the schedule, or not finite.
        {"interval 1e-300",
         {"--interval", "1e-300"},
         true,
         2,
         "",
         "error: invalid --interval '1e-300' (must be a number > 0)\n",
         false},
        {"interval inf",
         {"--interval=inf"},
         true,
         2,
         "",
         "error: invalid --interval 'inf' (must be a number > 0)\n",
         false},
        {"interval 1e999",
         {"--interval", "1e999"},
         true,
         2,
         "",
         "error: invalid --interval '1e999' (must be a number > 0)\n",
         false},
        {"log with another header",
         {"--logging", foreign},
         true,
         2,
         "",
         "error: " + logger_error(foreign) + "\n",
         true},
        {"log that cannot be created",
         {"--logging", unopenable},
         true,
         2,
         "",
         "error: " + logger_error(unopenable) + "\n",
         true},
        {"screenshot that cannot be written",
         {"--screenshot", unwritable},
         true,
         1,
         "hangscope: ",
         "error: " + png_error(unwritable) + "\n",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> argv = {hangscope_path()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        Env env = row.display ? x.env() : Env{{"DISPLAY", kUnset}};
        env["QUILLKIT_THEME"] = kUnset;
        Proc p(argv, env, dir.path());
        ASSERT_TRUE(p.wait_exit(20));
        EXPECT_EQ(p.exit_status(), row.status);
        const std::string out = p.out(), err = p.err();
        if (row.exact || row.out_prefix.empty())
            EXPECT_EQ(out, row.out_prefix);
        else
            EXPECT_EQ(out.substr(0, row.out_prefix.size()), row.out_prefix);
        if (row.exact || row.err_prefix.empty())
            EXPECT_EQ(err, row.err_prefix);
        else
            EXPECT_EQ(err.substr(0, row.err_prefix.size()), row.err_prefix);
    }
    // The refused log file is left as it was.
    EXPECT_EQ(read_file(foreign), "timestamp,app,event,other\n");
}

// Started with a standard descriptor closed (hangscope >&-): the X connection must not take
// it, or the report would be written into the connection and the program would wait for a
// reply forever. It runs as usual and ends after the screenshot.
TEST(Start, ClosedStandardDescriptorsDoNotHangIt) {
    XServer x;
    ASSERT_TRUE(x.ok());
    for (const char* redirect : {">&-", "<&-", "2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(redirect);
        TempDir dir;
        const std::string shot = dir.file("shot.png");
        Env env = x.env();
        env["QUILLKIT_THEME"] = kUnset;
        Proc p({"sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirect, hangscope_path(),
                "--screenshot", shot},
               env, dir.path());
        ASSERT_TRUE(p.wait_exit(30)) << "hangscope hung";
        EXPECT_EQ(p.exit_status(), 0) << p.err();
        Image image;
        std::string err;
        EXPECT_TRUE(read_png(shot, image, err)) << err;
    }
}
