// gtest before Xlib: X.h defines None, a name gtest uses.
#include <gtest/gtest.h>

#include "framework/png_encode.h"
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "png_decode.h"
#include "temp_dir.h"

namespace {

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

std::vector<unsigned char> random_rgb(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> rgb(size);
    for (auto& c : rgb)
        c = static_cast<unsigned char>(gen());
    return rgb;
}

struct Chunk {
    std::string type;
    std::string data;
};

// Splits the file into chunks, checking every CRC against zlib's.
std::vector<Chunk> read_chunks(const std::string& file) {
    std::vector<Chunk> chunks;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t len = be32(file, at);
        if (at + 12 + len > file.size()) break;
        Chunk c{file.substr(at + 4, 4), file.substr(at + 8, len)};
        const auto* typed = reinterpret_cast<const Bytef*>(file.data() + at + 4);
        EXPECT_EQ(be32(file, at + 8 + len), crc32(0, typed, 4 + len)) << c.type;
        chunks.push_back(c);
        at += 12 + len;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last chunk";
    return chunks;
}

TEST(PngWriter, DecodesAndHasTheStoredLayout) {
    struct Row {
        const char* name;
        int width, height;
        size_t blocks;
    };
    const std::vector<Row> table = {
        {"1x1", 1, 1, 1},
        {"3x2", 3, 2, 1},
        {"image data of 65535 bytes", 1456, 15, 1},
        {"image data of 65536 bytes", 85, 256, 2},
        {"three blocks", 200, 300, 3},
        {"one tall column", 1, 5000, 1},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir / "out.png";
        const size_t row_bytes = 3 * size_t(row.width);
        const auto rgb = random_rgb(row_bytes * row.height, row.width * 7919 + row.height);
        std::string err;
        ASSERT_TRUE(qk_write_png_rgb(path, row.width, row.height, rgb, err)) << err;

        const DecodedPng png = decode_png(path);
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_EQ(png.width, row.width);
        EXPECT_EQ(png.height, row.height);
        EXPECT_TRUE(png.rgb == rgb) << "decoded pixels differ";

        const std::vector<Chunk> chunks = read_chunks(read_file(path));
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");
        EXPECT_EQ(chunks[2].data, "");
        const std::string& ihdr = chunks[0].data;
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(be32(ihdr, 0), uint32_t(row.width));
        EXPECT_EQ(be32(ihdr, 4), uint32_t(row.height));
        EXPECT_EQ(ihdr.substr(8), std::string("\x08\x02\x00\x00\x00", 5));

        const size_t raw_size = row.height * (1 + row_bytes);
        const std::string& z = chunks[1].data;
        ASSERT_EQ(z.size(), 2 + raw_size + 5 * row.blocks + 4);
        EXPECT_EQ(z.substr(0, 2), "\x78\x01");
        std::string raw;
        size_t at = 2, blocks = 0;
        while (raw.size() < raw_size && at + 5 <= z.size()) {
            const size_t len = uint8_t(z[at + 1]) | uint8_t(z[at + 2]) << 8;
            const size_t nlen = uint8_t(z[at + 3]) | uint8_t(z[at + 4]) << 8;
            const size_t left = raw_size - raw.size();
            EXPECT_EQ(len, std::min<size_t>(left, 65535)) << "block " << blocks;
            EXPECT_EQ(nlen, ~len & 0xFFFF) << "block " << blocks;
            EXPECT_EQ(uint8_t(z[at]), len == left ? 1 : 0) << "block " << blocks;
            raw += z.substr(at + 5, len);
            at += 5 + len;
            ++blocks;
        }
        EXPECT_EQ(blocks, row.blocks);
        ASSERT_EQ(at + 4, z.size());
        EXPECT_EQ(be32(z, at), adler32(1, reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
        for (int y = 0; y < row.height; ++y)
            ASSERT_EQ(raw[y * (1 + row_bytes)], '\0') << "filter byte of row " << y;
    }
}

TEST(PngWriter, TheOneByOneImage) {
    TempDir dir;
    const std::string path = dir / "1.png";
    std::string err;
    ASSERT_TRUE(qk_write_png_rgb(path, 1, 1, {0x12, 0x34, 0x56}, err)) << err;
    const std::vector<Chunk> chunks = read_chunks(read_file(path));
    ASSERT_EQ(chunks.size(), 3u);
    // header, one final block of 4 bytes (filter byte and pixel), Adler-32
    EXPECT_EQ(chunks[1].data.size(), 15u);
    EXPECT_EQ(chunks[1].data.substr(0, 11),
              std::string("\x78\x01\x01\x04\x00\xfb\xff\x00\x12\x34\x56", 11));
}

// The sliced CRC and the unrolled Adler-32 have tails and run limits of their own; zlib is
// the reference, for every length and alignment around those edges and when continued.
TEST(PngChecksums, MatchZlib) {
    const auto random = random_rgb(70000, 1);
    const std::vector<unsigned char> ones(70000, 0xFF); // Adler's worst case for overflow
    const std::vector<size_t> lengths = {0,  1,  7,    8,    9,    15,    16,   17,
                                         31, 33, 5551, 5552, 5553, 11104, 69990};
    for (const auto* buf : {&random, &ones}) {
        for (size_t len : lengths) {
            for (size_t offset : {0, 1, 3, 7}) {
                SCOPED_TRACE(testing::Message() << (buf == &ones ? "0xFF" : "random") << " length "
                                                << len << " offset " << offset);
                const unsigned char* p = buf->data() + offset;
                EXPECT_EQ(qk_png_crc32(0, p, len), crc32(0, p, len));
                EXPECT_EQ(qk_png_adler32(1, p, len), adler32(1, p, len));
                const size_t half = len / 2;
                EXPECT_EQ(qk_png_crc32(qk_png_crc32(0, p, half), p + half, len - half),
                          crc32(0, p, len));
                EXPECT_EQ(qk_png_adler32(qk_png_adler32(1, p, half), p + half, len - half),
                          adler32(1, p, len));
            }
        }
    }
}

// Every failure says why, leaves what was at the path as it was and no other file, and
// never blocks (a FIFO would block an open for writing).
TEST(PngWriter, FailuresAreReportedAndLeaveTheOldFile) {
    const std::string good = "an old picture that must survive";
    struct Row {
        const char* name;
        const char* target; // in the test folder, or an absolute path
        std::function<void(const std::string& path)> make;
        int width, height;
        size_t rgb_size;
        std::string why;
        rlim_t file_limit = RLIM_INFINITY; // below the file's size: the disk fills
    };
    const auto old_file = [&](const std::string& p) { write_file(p, good); };
    const std::vector<Row> table = {
        {"parent is a file", "plain/x.png", [](const std::string&) {}, 2, 2, 12,
         std::strerror(ENOTDIR)},
        {"a FIFO", "fifo.png", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, 2, 2, 12,
         "not a regular file"},
        {"a directory", "dir.png", [](const std::string& p) { mkdir(p.c_str(), 0700); }, 2, 2, 12,
         std::strerror(EISDIR)},
        // A device of the test's own (/dev/full's numbers), or without root a link to it: a
        // writer gone wrong then replaces that, never the machine's.
        {"a device", "full.png",
         [](const std::string& p) {
             if (mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
                 ASSERT_EQ(symlink("/dev/full", p.c_str()), 0);
             }
         },
         2, 2, 12, "not a regular file"},
        {"the disk fills during the write", "shot.png", old_file, 600, 400, 600 * 400 * 3,
         std::strerror(EFBIG), 100000},
        {"buffer shorter than the image", "short.png", old_file, 2, 2, 11, std::strerror(EINVAL)},
        {"zero width", "empty.png", old_file, 0, 2, 12, std::strerror(EINVAL)},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "plain", "not a directory");
        const std::string path = row.target[0] == '/' ? row.target : dir / row.target;
        if (row.make) row.make(path);
        const std::vector<std::string> before = names_in(dir.path);
        const bool regular = std::filesystem::is_regular_file(path); // never open a FIFO here
        // In a child: the file-size limit stands for a full disk, and a blocked open would
        // end in SIGALRM instead of hanging the test.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(10);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {row.file_limit, row.file_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string err;
            const bool ok = qk_write_png_rgb(path, row.width, row.height,
                                             std::vector<unsigned char>(row.rgb_size, 9), err);
            if (write(fds[1], err.data(), err.size()) < 0) _exit(4);
            _exit(ok ? 1 : 0);
        }
        close(fds[1]);
        std::string err;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            err.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
        EXPECT_EQ(err, "cannot write screenshot " + path + ": " + row.why);
        EXPECT_EQ(names_in(dir.path), before);
        if (regular) {
            EXPECT_EQ(read_file(path), good);
        }
    }
}

// A good write replaces an old file longer than the picture in one step, and the picture is the
// one written. (What stands at the path beforehand, links and modes: whole_file_test.cpp.)
TEST(PngWriter, ReplacesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir / "shot.png";
    write_file(path, std::string(100000, 'x')); // longer than the PNG
    const std::vector<unsigned char> rgb = {1, 2, 3, 4, 5, 6};
    std::string err;
    ASSERT_TRUE(qk_write_png_rgb(path, 2, 1, rgb, err)) << err;
    const DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.rgb == rgb);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"shot.png"}));
}

} // namespace
