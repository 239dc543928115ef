#include "framework/png_encode.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "framework/file_io.h"
#include "framework/paths.h"
#include "proc/whole_file.h"

namespace {

// CRC-32 sliced by sixteen: table k advances a byte through k further zero bytes, so
// sixteen input bytes cost sixteen independent lookups and no bit loop.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < 16; ++k)
        for (size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kCrc = make_crc_tables();

uint32_t load_le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

unsigned char* put_be32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
    return p + 4;
}

constexpr size_t kBlockMax = 65535; // longest stored DEFLATE block

// One chunk at `p`: length, type, data (already in place after the type), CRC.
unsigned char* finish_chunk(unsigned char* p, const char* type, size_t data_size) {
    put_be32(p, static_cast<uint32_t>(data_size));
    std::memcpy(p + 4, type, 4);
    const uint32_t crc = qk_png_crc32(0, p + 4, 4 + data_size);
    return put_be32(p + 8 + data_size, crc);
}

// Appends the filtered image data to the zlib stream, opening a stored block every
// 65535 bytes and keeping the Adler-32 of the data.
struct StoredStream {
    unsigned char* out;
    size_t total;     // bytes of image data in all
    size_t done = 0;  // bytes of image data written so far
    size_t block = 0; // bytes still to go in the current block
    uint32_t adler = 1;

    void put(const unsigned char* src, size_t n) {
        adler = qk_png_adler32(adler, src, n);
        while (n > 0) {
            if (block == 0) open_block();
            const size_t k = n < block ? n : block;
            std::memcpy(out, src, k);
            out += k;
            src += k;
            n -= k;
            block -= k;
            done += k;
        }
    }

    void open_block() {
        const size_t len = total - done < kBlockMax ? total - done : kBlockMax;
        out[0] = done + len == total ? 0x01 : 0x00;
        out[1] = static_cast<unsigned char>(len);
        out[2] = static_cast<unsigned char>(len >> 8);
        out[3] = static_cast<unsigned char>(~len);
        out[4] = static_cast<unsigned char>(~len >> 8);
        out += 5;
        block = len;
    }
};

} // namespace

uint32_t qk_png_crc32(uint32_t crc, const unsigned char* p, size_t n) {
    crc = ~crc;
    for (; n >= 16; p += 16, n -= 16) {
        const uint32_t w0 = crc ^ load_le32(p), w1 = load_le32(p + 4);
        const uint32_t w2 = load_le32(p + 8), w3 = load_le32(p + 12);
        crc = kCrc[15][w0 & 0xFF] ^ kCrc[14][(w0 >> 8) & 0xFF] ^ kCrc[13][(w0 >> 16) & 0xFF] ^
              kCrc[12][w0 >> 24] ^ kCrc[11][w1 & 0xFF] ^ kCrc[10][(w1 >> 8) & 0xFF] ^
              kCrc[9][(w1 >> 16) & 0xFF] ^ kCrc[8][w1 >> 24] ^ kCrc[7][w2 & 0xFF] ^
              kCrc[6][(w2 >> 8) & 0xFF] ^ kCrc[5][(w2 >> 16) & 0xFF] ^ kCrc[4][w2 >> 24] ^
              kCrc[3][w3 & 0xFF] ^ kCrc[2][(w3 >> 8) & 0xFF] ^ kCrc[1][(w3 >> 16) & 0xFF] ^
              kCrc[0][w3 >> 24];
    }
    for (; n > 0; ++p, --n)
        crc = kCrc[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t qk_png_adler32(uint32_t adler, const unsigned char* p, size_t n) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kRun = 5552; // most bytes before b can overflow 32 bits
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (n > 0) {
        size_t run = n < kRun ? n : kRun;
        n -= run;
        for (; run >= 16; run -= 16, p += 16) {
            // Sixteen steps at once: b gains 16 a plus each byte weighted by the steps left.
            uint32_t sum = 0, weighted = 0;
            for (int i = 0; i < 16; ++i) {
                sum += p[i];
                weighted += uint32_t(16 - i) * p[i];
            }
            b += 16 * a + weighted;
            a += sum;
        }
        for (; run > 0; --run, ++p) {
            a += *p;
            b += a;
        }
        a %= kMod;
        b %= kMod;
    }
    return b << 16 | a;
}

bool qk_write_png_rgb(const std::string& path, int width, int height,
                      const std::vector<unsigned char>& rgb, std::string& err) {
    qk_make_parent_dirs(path);
    std::vector<unsigned char> file;
    std::string why = std::strerror(EINVAL);
    if (!qk_encode_png_rgb(width, height, rgb, file) ||
        !replace_whole_file(path, reinterpret_cast<const char*>(file.data()), file.size(), why)) {
        err = "cannot write screenshot " + path + ": " + why;
        return false;
    }
    err.clear();
    return true;
}

bool qk_encode_png_rgb(int width, int height, const std::vector<unsigned char>& rgb,
                       std::vector<unsigned char>& out) {
    if (width < 1 || height < 1 ||
        rgb.size() / 3 / static_cast<size_t>(width) < static_cast<size_t>(height))
        return false;

    const size_t row = 3 * static_cast<size_t>(width);
    const size_t raw = static_cast<size_t>(height) * (1 + row);
    const size_t blocks = (raw + kBlockMax - 1) / kBlockMax;
    const size_t idat = 2 + raw + 5 * blocks + 4;
    const size_t size = 8 + (12 + 13) + (12 + idat) + 12;
    out.resize(size);

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char* p = out.data();
    std::memcpy(p, kSignature, 8);
    p += 8;

    unsigned char* ihdr = p + 8;
    put_be32(put_be32(ihdr, static_cast<uint32_t>(width)), static_cast<uint32_t>(height));
    const unsigned char kFormat[5] = {8, 2, 0, 0, 0}; // 8-bit RGB, deflate, no filter, no interlace
    std::memcpy(ihdr + 8, kFormat, 5);
    p = finish_chunk(p, "IHDR", 13);

    unsigned char* z = p + 8;
    z[0] = 0x78;
    z[1] = 0x01;
    StoredStream s{z + 2, raw};
    static const unsigned char kNoFilter = 0;
    for (int y = 0; y < height; ++y) {
        s.put(&kNoFilter, 1);
        s.put(rgb.data() + static_cast<size_t>(y) * row, row);
    }
    put_be32(s.out, s.adler);
    p = finish_chunk(p, "IDAT", idat);
    p = finish_chunk(p, "IEND", 0);

    return true;
}
