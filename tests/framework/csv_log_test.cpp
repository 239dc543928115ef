#include "framework/csv_log.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <sstream>

#include "support/in_child.h"
#include "temp_dir.h"

namespace {

const std::vector<std::string> kTwo = {"process_count", "procs_running"};
const std::string kTwoHeader = "timestamp,app,event,process_count,procs_running";

// Replaces the timestamp of every row by "TS", checking its format and that it lies between
// `before` and `after`.
std::string with_stamps_replaced(const std::string& content, time_t before, time_t after) {
    std::istringstream in(content);
    std::string line, out;
    bool header = true;
    while (std::getline(in, line)) {
        if (!header && line.size() >= 20 && line[20] == ',') {
            std::tm tm{};
            char z = 0;
            const std::string stamp = line.substr(0, 20);
            EXPECT_EQ(std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year,
                                  &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z),
                      7)
                << stamp;
            EXPECT_EQ(z, 'Z') << stamp;
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            const time_t t = timegm(&tm);
            EXPECT_GE(t, before) << stamp;
            EXPECT_LE(t, after) << stamp;
            line = "TS" + line.substr(20);
        }
        // Lines of an existing file may be any text; only rows written here are stamped.
        header = false;
        out += line + "\n";
    }
    return out;
}

struct OpenRow {
    const char* name;
    bool exists;
    std::string initial;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows; // one log("sample") call each
    std::string expected;                       // file after close, stamps as TS
};

TEST(CsvLogger, WritesHeaderAndRows) {
    const std::vector<OpenRow> table = {
        {"new file",
         false,
         "",
         kTwo,
         {{"12", "3"}},
         kTwoHeader + "\nTS,hangscope,sample,12,3\nTS,hangscope,shutdown,,\n"},
        {"reopened with the same header",
         true,
         kTwoHeader + "\nTS,hangscope,sample,1,1\n",
         kTwo,
         {{"2", "2"}},
         kTwoHeader +
             "\nTS,hangscope,sample,1,1\nTS,hangscope,sample,2,2\nTS,hangscope,shutdown,,\n"},
        {"empty existing file", true, "", kTwo, {}, kTwoHeader + "\nTS,hangscope,shutdown,,\n"},
        {"header ending in CR LF",
         true,
         kTwoHeader + "\r\n",
         kTwo,
         {{"5", "6"}},
         kTwoHeader + "\r\nTS,hangscope,sample,5,6\nTS,hangscope,shutdown,,\n"},
        {"header without a line feed",
         true,
         kTwoHeader,
         kTwo,
         {{"7", "8"}},
         kTwoHeader + "\nTS,hangscope,sample,7,8\nTS,hangscope,shutdown,,\n"},
        {"last row cut short",
         true,
         kTwoHeader + "\nTS,hangscope,sample,1",
         kTwo,
         {{"7", "8"}},
         kTwoHeader +
             "\nTS,hangscope,sample,1\nTS,hangscope,sample,7,8\nTS,hangscope,shutdown,,\n"},
        {"no columns",
         false,
         "",
         {},
         {{"dropped"}, {}},
         "timestamp,app,event\nTS,hangscope,sample\nTS,hangscope,sample\nTS,hangscope,shutdown\n"},
        {"fewer values than columns",
         false,
         "",
         kTwo,
         {{"7"}, {}},
         kTwoHeader + "\nTS,hangscope,sample,7,\nTS,hangscope,sample,,\nTS,hangscope,shutdown,,\n"},
        {"more values than columns",
         false,
         "",
         {"only"},
         {{"1", "2", "3"}},
         "timestamp,app,event,only\nTS,hangscope,sample,1\nTS,hangscope,shutdown,\n"},
    };
    for (const OpenRow& row : table) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir / "log.csv";
        if (row.exists) write_file(path, row.initial);
        const time_t before = std::time(nullptr);
        {
            QkCsvLogger logger;
            std::string err;
            ASSERT_TRUE(logger.open(path, "hangscope", row.columns, err)) << err;
            for (const auto& values : row.rows)
                logger.log(values, "sample");
        } // the destructor writes the shutdown row
        EXPECT_EQ(with_stamps_replaced(read_file(path), before, std::time(nullptr)), row.expected);
    }
}

TEST(CsvLogger, RefusesAnotherHeaderAndLeavesTheFileAlone) {
    const std::string long_line = kTwoHeader + std::string(5000, 'x');
    struct Row {
        const char* name;
        std::string content;
        std::string quoted; // the line as the message quotes it
    };
    const std::vector<Row> table = {
        {"another application's columns", "timestamp,app,event,cpu\nrow\n",
         "timestamp,app,event,cpu"},
        {"columns in another order", "timestamp,app,event,procs_running,process_count\r\n",
         "timestamp,app,event,procs_running,process_count"},
        {"a header with a trailing space", kTwoHeader + " \n", kTwoHeader + " "},
        {"a first line longer than 4095 characters", long_line + "\n", long_line.substr(0, 4095)},
        // The whole line counts, a NUL byte and what follows it too; the message shows
        // control bytes as "?".
        {"the header, a NUL and junk", kTwoHeader + std::string("\0junk\n", 6),
         kTwoHeader + "?junk"},
        {"an escape sequence", "\x1b[2Jtimestamp\n", "?[2Jtimestamp"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir / "other.csv";
        write_file(path, row.content);
        QkCsvLogger logger;
        std::string err;
        EXPECT_FALSE(logger.open(path, "hangscope", kTwo, err));
        EXPECT_EQ(err, "logging file " + path + " exists with different header '" + row.quoted +
                           "', expected '" + kTwoHeader + "'; refusing to append/truncate");
        EXPECT_EQ(logger.header(), kTwoHeader); // kept although the open failed
        logger.log({"1", "2"}, "sample");
        logger.close();
        EXPECT_EQ(read_file(path), row.content);
    }
}

TEST(CsvLogger, ShutdownRowOnceAndNothingAfterClose) {
    TempDir dir;
    const std::string path = dir / "once.csv";
    QkCsvLogger logger;
    std::string err;
    ASSERT_TRUE(logger.open(path, "app", {"n"}, err)) << err;
    logger.log({"1"}, "sample");
    logger.close();
    logger.log({"2"}, "sample");
    logger.close();
    EXPECT_EQ(with_stamps_replaced(read_file(path), 0, std::time(nullptr)),
              "timestamp,app,event,n\nTS,app,sample,1\nTS,app,shutdown,\n");
}

TEST(CsvLogger, CreatesParentDirectories) {
    TempDir dir;
    const std::string path = dir / "logs/run1/x.csv";
    QkCsvLogger logger;
    std::string err;
    ASSERT_TRUE(logger.open(path, "hangscope", kTwo, err)) << err;
    logger.close();
    EXPECT_EQ(read_file(path).substr(0, kTwoHeader.size() + 1), kTwoHeader + "\n");
}

TEST(CsvLogger, UnopenablePathGivesTheSystemText) {
    TempDir dir;
    write_file(dir / "plain", "a file, not a directory\n");
    const std::string path = dir / "plain/x.csv";
    QkCsvLogger logger;
    std::string err;
    EXPECT_FALSE(logger.open(path, "hangscope", kTwo, err));
    EXPECT_EQ(err, "cannot open logging file " + path + ": " + std::strerror(ENOTDIR));
    logger.log({"1", "2"}, "sample"); // a failed open leaves the logger closed
    logger.close();
}

// Paths that are no regular file are refused at once: a FIFO would block the open (or, in
// a child with an alarm, end it), a terminal or a device would take rows and keep none, and a
// link (planted in a shared folder by another user) would have this user write to its target.
TEST(CsvLogger, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string path;
        std::string why;
    };
    const std::string fifo = dir / "fifo.csv", folder = dir / "folder.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string victim = dir / "victim", link = dir / "link.csv";
    const std::string dangling = dir / "dangling.csv";
    write_file(victim, kTwoHeader + "\n");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir / "made").c_str(), dangling.c_str()), 0);
    const std::string kLink = "a symbolic link, never followed";
    const std::vector<Row> table = {
        {"a FIFO", fifo, "not a regular file"},
        {"a directory", folder, std::strerror(EISDIR)},
        {"a device", "/dev/null", "not a regular file"},
        {"a terminal", "/dev/tty", "not a regular file"},
        {"a link to a log", link, kLink},
        {"a link to nothing", dangling, kLink},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const ChildRun run = run_in_child(
            [&] {
                QkCsvLogger logger;
                std::string err;
                const bool ok = logger.open(row.path, "hangscope", kTwo, err);
                std::fputs(err.c_str(), stdout);
                std::fflush(stdout);
                _exit(ok ? 1 : 0);
            },
            10);
        EXPECT_EQ(run.status, 0) << "opened, or blocked until the alarm";
        EXPECT_EQ(run.out, "cannot open logging file " + row.path + ": " + row.why);
    }
    EXPECT_EQ(read_file(victim), kTwoHeader + "\n");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"dangling.csv", "fifo.csv",
                                                            "folder.csv", "link.csv", "victim"}));
}

// A full disk, made real with a file-size limit in a child: a row that does not fit is not
// written at all (not even its first bytes), the first failure is reported once on stderr
// naming the file, and the rows go on as soon as there is room again.
TEST(CsvLogger, ARowIsWrittenWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir / "full.csv";
    const std::string err_path = dir / "stderr.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::freopen(err_path.c_str(), "w", stderr);
        std::signal(SIGXFSZ, SIG_IGN);
        QkCsvLogger logger;
        std::string err;
        if (!logger.open(path, "hangscope", kTwo, err)) _exit(3);
        logger.log({"1", "1"}, "sample");
        // A row here is 40 bytes: the next one would end 25 bytes past the limit.
        const rlim_t used = static_cast<rlim_t>(read_file(path).size());
        rlimit limit = {used + 15, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 0; i < 3; ++i)
            logger.log({"2000", "2"}, "sample");
        limit.rlim_cur = RLIM_INFINITY; // room again
        setrlimit(RLIMIT_FSIZE, &limit);
        logger.log({"3", "3"}, "sample");
        logger.close();
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(err_path),
              "error: cannot write log " + path + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(with_stamps_replaced(read_file(path), 0, std::time(nullptr)),
              kTwoHeader +
                  "\nTS,hangscope,sample,1,1\nTS,hangscope,sample,3,3\nTS,hangscope,shutdown,,\n");
}

// A header that cannot be written makes the open fail: a log without one could never be
// opened again.
TEST(CsvLogger, AHeaderThatDoesNotFitFailsTheOpen) {
    TempDir dir;
    const std::string path = dir / "full.csv";
    const ChildRun run = run_in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {10, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        QkCsvLogger logger;
        std::string err;
        const bool ok = logger.open(path, "hangscope", kTwo, err);
        std::fputs(err.c_str(), stdout);
        std::fflush(stdout);
        _exit(ok ? 1 : 0);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "cannot write log " + path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(read_file(path), "");
}

} // namespace
