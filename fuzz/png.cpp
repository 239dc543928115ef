// The PNG writer on an image taken from the input: two little-endian 16-bit numbers give the
// width and the height (1 to 1024 each, at most 65536 pixels), the rest the pixel bytes,
// repeated to fill the image (black when there are none). libpng must decode exactly them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/png.h"
#include "framework/png_decode.h"
#include "fuzz/check.h"
#include "fuzz/scratch.h"

namespace {

constexpr int kMaxSide = 1024;
constexpr int kMaxPixels = 65536;

int side(const uint8_t* le16) {
    return 1 + (le16[0] | le16[1] << 8) % kMaxSide;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int width = side(data);
    const int height = side(data + 2);
    if (width * height > kMaxPixels) return 0;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = size > 4 ? data[4 + i % (size - 4)] : 0;

    static const std::string path = fuzz_scratch_path(".png");
    std::string err;
    if (!qk_write_png_rgb(path, width, height, rgb, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        fuzz_check(false, "the PNG is written");
    }
    const DecodedPng png = decode_png(path);
    if (!png.ok) std::fprintf(stderr, "libpng: %s\n", png.error.c_str());
    fuzz_check(png.ok, "libpng decodes the file");
    fuzz_check(png.width == width && png.height == height, "the decoded size is the image's");
    fuzz_check(png.rgb == rgb, "every decoded pixel is the image's");
    unlink(path.c_str());
    return 0;
}
