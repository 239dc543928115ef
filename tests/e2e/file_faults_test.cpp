// The log and the screenshot where the file system does not play along: a FIFO, a
// directory, standard output in a pipe, a full disk. hangscope never blocks on them, says
// why in one line and ends with the status of that failure; a CSV line is always a whole
// row and a PNG on disk always decodes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "e2e/harness.h"
#include "support/mount_ns.h"

using namespace e2e;

namespace {

// Checks that every line of the log at `path` is the header or a whole row.
void expect_whole_rows(const std::string& path) {
    const CsvLog log = read_csv_log(path);
    EXPECT_TRUE(log.header) << path;
    EXPECT_EQ(log.bad_lines, std::vector<std::string>{}) << path;
}

// Fills the file system of `dir` with one file until it takes no more.
void fill(const std::string& dir) {
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const char one = 'f';
    while (write(fd, &one, 1) == 1) {
    }
    close(fd);
}

} // namespace

TEST(FileFaults, NoRegularFileIsRefusedAtOnce) {
    XServer x;
    ASSERT_TRUE(x.ok());
    struct Row {
        const char* name;
        const char* option; // --logging or --screenshot
        const char* kind;   // "fifo", "directory" or "stdout in a pipe"
        int status;
        const char* message; // the start of the one line, before the path
        const char* why;
    };
    const std::string not_regular = "not a regular file", is_dir = std::strerror(EISDIR);
    const std::vector<Row> rows = {
        {"log on a FIFO", "--logging", "fifo", 2, "error: cannot open logging file ",
         not_regular.c_str()},
        {"log on a directory", "--logging", "directory", 2, "error: cannot open logging file ",
         is_dir.c_str()},
        // A link, as /dev/stdout is: the log follows none.
        {"log on standard output, a pipe", "--logging", "stdout in a pipe", 2,
         "error: cannot open logging file ", "a symbolic link, never followed"},
        {"screenshot on a FIFO", "--screenshot", "fifo", 1, "error: cannot write screenshot ",
         not_regular.c_str()},
        {"screenshot on a directory", "--screenshot", "directory", 1,
         "error: cannot write screenshot ", is_dir.c_str()},
        {"screenshot on standard output, a pipe", "--screenshot", "stdout in a pipe", 1,
         "error: cannot write screenshot ", not_regular.c_str()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string kind = row.kind;
        std::string path = dir.file("target");
        int fds[2] = {-1, -1};
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (kind == "directory") {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        if (kind == "stdout in a pipe") {
            // A link of the test's own that names what /dev/stdout names: a writer that went
            // wrong replaces this one, not the machine's.
            ASSERT_EQ(symlink("/proc/self/fd/1", path.c_str()), 0);
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0); // the read end stays open: nobody reads it
        }
        Env env = x.env();
        env["QUILLKIT_THEME"] = kUnset;
        Proc p({hangscope_path(), row.option, path}, env, dir.path(), fds[1]);
        if (fds[1] >= 0) close(fds[1]);
        ASSERT_TRUE(p.wait_exit(30)) << "blocked";
        if (fds[0] >= 0) close(fds[0]);
        EXPECT_EQ(p.exit_status(), row.status);
        EXPECT_EQ(p.err(), row.message + path + ": " + row.why + "\n");
        if (kind == "fifo") {
            EXPECT_TRUE(std::filesystem::is_fifo(path)) << "replaced";
        }
        if (kind == "directory") {
            EXPECT_TRUE(std::filesystem::is_empty(path));
        }
        if (kind == "stdout in a pipe") {
            EXPECT_TRUE(std::filesystem::is_symlink(path)) << "replaced";
        }
    }
}

// A small tmpfs of its own (root only, in a private mount namespace) that is full: the old
// picture survives a failed screenshot, and a log loses no row it reports as written, cuts
// none, and goes on once there is room again.
class FullDisk : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        const std::string lack = hs_test::mount_namespace_lack();
        if (!lack.empty()) GTEST_SKIP() << lack;
        // The namespace is this test process's own from now on; nothing leaks to the host.
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        disk = dir.file("disk");
        ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k"), 0) << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }

    Env env() const {
        Env e = x.env();
        e["QUILLKIT_THEME"] = kUnset;
        return e;
    }

    XServer x;
    TempDir dir;
    std::string disk;
    bool mounted = false;
};

TEST_F(FullDisk, AFailedScreenshotKeepsTheOldPicture) {
    ASSERT_TRUE(x.ok());
    const std::string shot = disk + "/shot.png";
    {
        Proc good({hangscope_path(), "--screenshot", shot, "--geometry", "320x200", "--quiet"},
                  env(), dir.path());
        ASSERT_TRUE(good.wait_exit(30));
        ASSERT_EQ(good.exit_status(), 0) << good.err();
    }
    const std::string old = read_file(shot);
    fill(disk);
    Proc p({hangscope_path(), "--screenshot", shot, "--geometry", "320x200"}, env(), dir.path());
    ASSERT_TRUE(p.wait_exit(30));
    EXPECT_EQ(p.exit_status(), 1);
    EXPECT_EQ(p.err(),
              "error: cannot write screenshot " + shot + ": " + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(names_in(disk), (std::vector<std::string>{"filler", "shot.png"}))
        << "a temporary file was left";
    EXPECT_TRUE(read_file(shot) == old) << "the old picture changed";
    Image image;
    std::string err;
    EXPECT_TRUE(read_png(shot, image, err)) << err;
}

TEST_F(FullDisk, TheLogKeepsWholeRowsAndGoesOnWithRoom) {
    ASSERT_TRUE(x.ok());
    const std::string csv = disk + "/log.csv";
    // Whole rows up to 20 bytes short of a page: the next row starts in the last page the
    // file has, and only part of it would fit there.
    std::string text = "timestamp,app,event,process_count,procs_running\n";
    const std::string row = "2026-01-01T00:00:00Z,hangscope,sample,12,1\n";
    while (text.size() + 2 * row.size() <= 4096 - 20)
        text += row;
    const std::string start = "2026-01-01T00:00:00Z,hangscope,sample,1", end = ",1\n";
    text += start + std::string(4096 - 20 - text.size() - start.size() - end.size(), '2') + end;
    ASSERT_EQ(text.size(), 4096u - 20);
    write_file(csv, text);
    fill(disk);

    Proc p({hangscope_path(), "--logging", csv, "--interval", "0.05"}, env(), dir.path());
    const std::string message =
        "error: cannot write log " + csv + ": " + std::strerror(ENOSPC) + "\n";
    const bool reported =
        wait_until([&] { return p.err() == message || !p.running(); }, 20) && p.err() == message;
    ASSERT_TRUE(reported) << p.err();
    EXPECT_EQ(read_file(csv), text) << "a part of a row stayed";

    std::filesystem::remove(disk + "/filler");
    EXPECT_TRUE(
        wait_until([&] { return read_file(csv).size() > text.size() + 2 * row.size(); }, 20))
        << "no rows after the disk had room again";
    p.send_signal(SIGTERM);
    ASSERT_TRUE(p.wait_exit(20));
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(p.err(), message) << "one message only";
    expect_whole_rows(csv);
    const CsvLog log = read_csv_log(csv);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "shutdown");
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "shutdown"), 1);
}
