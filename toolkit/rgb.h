#pragma once
// The one colour type of the suite: 8-bit channels, 0 to 255, held as ints so that colour
// arithmetic needs no casts. Themes, styles and the design record all use it.
#include <cstdint>

struct Srgb {
    int32_t r;
    int32_t g;
    int32_t b;
};
