#pragma once
// A PNG writer that needs no compression library (stored DEFLATE blocks), and the window
// screenshot built on it.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes `rgb` (width * height pixels, red, green, blue, rows from the top) as an 8-bit RGB
// PNG at `path`, creating missing parent directories. False with `err` set on failure.
bool qk_write_png_rgb(const std::string& path, int width, int height,
                      const std::vector<unsigned char>& rgb, std::string& err);

// Captures `window` after it settled and writes it to `path`. `width` and `height` are used
// only when the window's attributes cannot be read. False with `err` set on failure.
bool qk_screenshot_window(Display* display, Window window, int width, int height,
                          const std::string& path, std::string& err);

// The two checksums of the file, continued from `crc` / `adler` (start with 0 / 1).
uint32_t qk_png_crc32(uint32_t crc, const unsigned char* data, size_t size);
uint32_t qk_png_adler32(uint32_t adler, const unsigned char* data, size_t size);
