#pragma once
// Test oracle: decodes a PNG file with libpng into 8-bit RGB.
#include <png.h>

#include <string>
#include <vector>

struct DecodedPng {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

inline DecodedPng decode_png(const std::string& path) {
    DecodedPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        out.error = image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.error = image.message;
        png_image_free(&image);
        return out;
    }
    out.ok = true;
    return out;
}
