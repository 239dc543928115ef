#pragma once
// A PNG encoder that needs no compression library: 8-bit RGB, one IDAT chunk of stored
// DEFLATE blocks. It knows nothing of X.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes `rgb` (width * height pixels, red, green, blue, rows from the top) as an 8-bit RGB
// PNG at `path`, creating missing parent directories. The file appears whole or not at all:
// an old file at `path` stays as it was when writing fails. False with `err` set on failure.
bool qk_write_png_rgb(const std::string& path, int width, int height,
                      const std::vector<unsigned char>& rgb, std::string& err);

// The whole PNG file of `rgb` in `out`; false (and `out` untouched) when width or height is
// below 1 or `rgb` is shorter than the image.
bool qk_encode_png_rgb(int width, int height, const std::vector<unsigned char>& rgb,
                       std::vector<unsigned char>& out);

// The two checksums of the file, continued from `crc` / `adler` (start with 0 / 1).
uint32_t qk_png_crc32(uint32_t crc, const unsigned char* data, size_t size);
uint32_t qk_png_adler32(uint32_t adler, const unsigned char* data, size_t size);
