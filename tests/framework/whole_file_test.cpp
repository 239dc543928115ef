// The one writer of files written whole, through both of its callers: the screenshot
// (qk_write_png_rgb) and hangscope-why's metrics file (replace_file). One row per thing that
// may stand at the path beforehand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "framework/png_encode.h"
#include "temp_dir.h"
#include "why/output_prometheus.h"

namespace {

// A caller of the writer: writes its file at `path`, and the bytes that file must then hold.
struct Caller {
    // Becomes part of the test's name, where gtest allows only letters, digits and underscores.
    const char* name;
    std::function<bool(const std::string& path, std::string* error)> write;
    std::function<std::string()> bytes;
};

// Two pixels of three bytes each, matching the 2 by 1 size passed with them.
const std::vector<unsigned char> kRgb = {1, 2, 3, 4, 5, 6};
const std::string kMetrics = "hangscope_blocked_tasks 1\n";

const Caller kCallers[] = {
    {"screenshot",
     [](const std::string& path, std::string* error) {
         // This writer takes the error by reference, the other by pointer, so `error` must never
         // be null here.
         return qk_write_png_rgb(path, 2, 1, kRgb, *error);
     },
     [] {
         std::vector<unsigned char> png;
         // Expected bytes come from the same encoder, so the test judges how they reach the disk
         // and not whether the PNG is right.
         qk_encode_png_rgb(2, 1, kRgb, png);
         return std::string(png.begin(), png.end());
     }},
    {"prometheus",
     [](const std::string& path, std::string* error) {
         return replace_file(path, kMetrics, error);
     },
     [] { return kMetrics; }},
};

// Differs from what both callers write, so reading it back proves that a file was not touched.
const char* const kOld = "what stood there before\n";

// What stands at dir/"out" before the write, made by `make`. Written under `umask`, the file
// then has `mode`; or the write is refused for the reason `refused`, and "out" stays what it
// was. `kept` names a file and `empty` a folder that the write must leave as they were.
struct Row {
    const char* name;
    // Runs before the umask is changed. It may fail or skip, which the test body has to check for
    // itself.
    std::function<void(const TempDir& dir)> make;
    mode_t umask;
    // Permission bits including set-id and sticky; 0 in the refused rows, where it is not read.
    mode_t mode;
    const char* kept;
    // In sorted order, and complete: a temporary left behind or a file created elsewhere in the
    // folder shows up as an extra name.
    std::vector<std::string> names; // the folder's entries afterwards
    const char* empty = nullptr;
    // Null when the write must succeed; otherwise the text that the error must end with, after ":
    // ".
    const char* refused = nullptr;
};

void old_file(const TempDir& dir, const std::string& name, mode_t mode) {
    write_file(dir / name, kOld);
    // Set explicitly because the mode given at creation is cut by the umask, while chmod's is not.
    // It also has to follow the writing, as 0444 would keep an ordinary user from opening the file
    // for it.
    ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
}

// A file another user (nobody) put there, as in a shared folder; only root can make one.
void foreign_file(const TempDir& dir, mode_t mode) {
    // Leaves only this function; the test itself stops at its IsSkipped() check.
    if (geteuid() != 0) GTEST_SKIP() << "a file of another owner needs root";
    old_file(dir, "out", 0600);
    ASSERT_EQ(chown((dir / "out").c_str(), 65534, 65534), 0);
    // Comes after chown, which can clear the set-id bits that the 06777 row needs.
    ASSERT_EQ(chmod((dir / "out").c_str(), mode), 0);
}

// A new file gets 0666 less the umask: 022 gives 0644, 027 gives 0640, 077 gives 0600. The user's
// own old file passes on its mode whatever the umask, less set-id, sticky and write for others, so
// 07777 becomes 0775. For links and other users' files the rule for new files applies.
const Row kRows[] = {
    {"new_file", [](const TempDir&) {}, 022, 0644, nullptr, {"out"}},
    {"new_file_umask_027", [](const TempDir&) {}, 027, 0640, nullptr, {"out"}},
    {"new_file_umask_077", [](const TempDir&) {}, 077, 0600, nullptr, {"out"}},
    {"existing_0600_keeps_its_mode",
     [](const TempDir& d) { old_file(d, "out", 0600); },
     022,
     0600,
     nullptr,
     {"out"}},
    {"existing_0640_keeps_its_mode",
     [](const TempDir& d) { old_file(d, "out", 0640); },
     077,
     0640,
     nullptr,
     {"out"}},
    {"existing_0444_read_only",
     [](const TempDir& d) { old_file(d, "out", 0444); },
     022,
     0444,
     nullptr,
     {"out"}},
    {"existing_0755",
     [](const TempDir& d) { old_file(d, "out", 0755); },
     077,
     0755,
     nullptr,
     {"out"}},
    {"existing_set_id_and_writable_by_all_bits_dropped",
     [](const TempDir& d) { old_file(d, "out", 07777); },
     022,
     0775,
     nullptr,
     {"out"}},
    {"another_users_file_gets_a_new_files_mode",
     [](const TempDir& d) { foreign_file(d, 06777); },
     022,
     0644,
     nullptr,
     {"out"}},
    {"another_users_file_umask_077",
     [](const TempDir& d) { foreign_file(d, 0644); },
     077,
     0600,
     nullptr,
     {"out"}},
    {"symlink_replaced_not_written_through",
     [](const TempDir& d) {
         // The target's 0600 differs from the expected 0644, so a mode taken over from behind the
         // link would be noticed.
         old_file(d, "target", 0600);
         ASSERT_EQ(symlink("target", (d / "out").c_str()), 0);
     },
     022,
     0644,
     "target",
     {"out", "target"}},
    {"symlink_absolute",
     [](const TempDir& d) {
         old_file(d, "target", 0640);
         ASSERT_EQ(symlink((d / "target").c_str(), (d / "out").c_str()), 0);
     },
     077,
     0600,
     "target",
     {"out", "target"}},
    {"dangling_symlink_creates_nothing_where_it_points",
     [](const TempDir& d) { ASSERT_EQ(symlink("nowhere", (d / "out").c_str()), 0); },
     022,
     0644,
     nullptr,
     {"out"}},
    {"symlink_to_a_fifo_refused",
     [](const TempDir& d) {
         // Opening a FIFO for writing normally waits for a reader, and there is none: a writer
         // that opened it would hang here instead of failing.
         ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
         ASSERT_EQ(symlink("fifo", (d / "out").c_str()), 0);
     },
     022,
     0,
     nullptr,
     {"fifo", "out"},
     nullptr,
     "not a regular file"},
    {"symlink_to_a_device_refused",
     [](const TempDir& d) { ASSERT_EQ(symlink("/dev/null", (d / "out").c_str()), 0); },
     022,
     0,
     nullptr,
     {"out"},
     nullptr,
     "not a regular file"},
    {"symlink_to_a_folder_refused",
     [](const TempDir& d) {
         ASSERT_EQ(mkdir((d / "folder").c_str(), 0700), 0);
         ASSERT_EQ(symlink("folder", (d / "out").c_str()), 0);
     },
     022,
     0,
     nullptr,
     {"folder", "out"},
     "folder",
     "Is a directory"},
    {"fifo_refused",
     [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "out").c_str(), 0600), 0); },
     022,
     0,
     nullptr,
     {"out"},
     nullptr,
     "not a regular file"},
    {"folder_refused",
     [](const TempDir& d) { ASSERT_EQ(mkdir((d / "out").c_str(), 0700), 0); },
     022,
     0,
     nullptr,
     {"out"},
     "out",
     "Is a directory"},
};

// gtest finds this through the argument's type, so it must stay in the same namespace; otherwise a
// failure would print the parameter as raw bytes.
void PrintTo(const Caller& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

// Two callers times eighteen rows make 36 cases.
class WholeFile : public testing::TestWithParam<std::tuple<Caller, Row>> {};

TEST_P(WholeFile, ReplacesWhatStandsAtThePath) {
    const Caller& caller = std::get<0>(GetParam());
    const Row& row = std::get<1>(GetParam());
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    row.make(dir);
    // A fatal failure or skip inside make() only returned from that helper, so without this line
    // the test would go on with a half-built folder.
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string path = dir / "out";
    struct stat before {};
    // lstat looks at a link itself, so a dangling one counts as existing and the inode noted is
    // the link's.
    const bool existed = lstat(path.c_str(), &before) == 0;

    // The umask belongs to the whole process. It is changed just around the write and restored
    // before an assertion can leave the test.
    const mode_t saved = umask(row.umask);
    std::string error;
    const bool ok = caller.write(path, &error);
    umask(saved);

    if (row.refused) {
        EXPECT_FALSE(ok);
        const std::string reason = std::string(": ") + row.refused;
        // The smaller length guards the subtraction: with an error shorter than the reason it
        // would wrap around, so the whole error is compared instead.
        EXPECT_EQ(error.substr(error.size() - std::min(error.size(), reason.size())), reason)
            << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        struct stat after {};
        ASSERT_TRUE(existed);
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        // The same inode and mode mean that the refused path was neither replaced nor changed.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    } else {
        ASSERT_TRUE(ok) << error;
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        // As lstat does not follow links, one still standing at the path fails here.
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "mode " << std::oct << st.st_mode;
        EXPECT_EQ(st.st_mode & 07777, row.mode) << std::oct << (st.st_mode & 07777);
        // Another user's file must have given way to one owned by the writer, not been filled with
        // new contents.
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(read_file(path), caller.bytes());
    }
    if (row.kept) {
        EXPECT_EQ(read_file(dir / row.kept), kOld);
    }
    EXPECT_EQ(names_in(dir.path), row.names);
    if (row.empty) {
        EXPECT_EQ(names_in(dir / row.empty), std::vector<std::string>{});
    }
}

// A writer killed between its write and its rename leaves its temporary: the next write
// removes those of its own name pattern, its own, and old; nothing else.
class StaleTemporaries : public testing::TestWithParam<Caller> {};

TEST_P(StaleTemporaries, TheNextWriteRemovesOnlyOldOnesOfItsOwn) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    auto age = [&](const std::string& name) {
        // Access and modification time, both an hour back.
        const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        // Without NOFOLLOW this would fail for the link below, whose target "out" does not exist
        // yet.
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), hour_ago, AT_SYMLINK_NOFOLLOW), 0);
    };
    // Only the first two are to go: ".out." and six letters or digits, and old. The others have
    // five or seven characters, a hyphen, another file's name or no leading dot; ".out.fresh1"
    // fits the pattern but is new.
    for (const char* name : {".out.AbC123", ".out.q9Z0aa", ".out.AbC12", ".out.AbC1234",
                             ".out.Ab-123", ".other.AbC123", "out.AbC123", ".out.fresh1"}) {
        write_file(dir / name, kOld);
        if (std::string(name) != ".out.fresh1") age(name);
    }
    // Name and age fit for this link and the folder below, so only their type can save them.
    ASSERT_EQ(symlink("out", (dir / ".out.LnK123").c_str()), 0);
    age(".out.LnK123");
    ASSERT_EQ(mkdir((dir / ".out.Dir123").c_str(), 0700), 0);
    age(".out.Dir123");
    const bool root = geteuid() == 0;
    if (root) {
        // Fits in name, age and type; its owner alone must keep it. Only root can set this up.
        write_file(dir / ".out.Nob123", kOld);
        ASSERT_EQ(chown((dir / ".out.Nob123").c_str(), 65534, 65534), 0);
        age(".out.Nob123");
    }
    std::string error;
    ASSERT_TRUE(GetParam().write(dir / "out", &error)) << error;
    std::vector<std::string> expected = {".other.AbC123", ".out.Ab-123", ".out.AbC12",
                                         ".out.AbC1234",  ".out.Dir123", ".out.LnK123",
                                         ".out.fresh1",   "out",         "out.AbC123"};
    if (root) expected.push_back(".out.Nob123");
    // Restores the sorted order that names_in() is compared in, since the root-only name was
    // appended at the end.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path), expected);
}

INSTANTIATE_TEST_SUITE_P(Callers, StaleTemporaries, testing::ValuesIn(kCallers),
                         [](const testing::TestParamInfo<Caller>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Targets, WholeFile,
                         testing::Combine(testing::ValuesIn(kCallers), testing::ValuesIn(kRows)),
                         [](const testing::TestParamInfo<std::tuple<Caller, Row>>& info) {
                             // Gives names such as "prometheus_fifo_refused", which must be unique
                             // within the suite.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
