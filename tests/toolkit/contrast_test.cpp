// Contrast ratios as the web's accessibility guidelines define them, and colour blends.
#include <gtest/gtest.h>

#include "toolkit/contrast.h"

namespace {

struct RatioRow {
    const char* name;
    Srgb a, b;
    double ratio;
};

TEST(Contrast, RatiosOfKnownPairs) {
    const RatioRow rows[] = {
        {"black on white", {0, 0, 0}, {255, 255, 255}, 21.0},
        {"either way round", {255, 255, 255}, {0, 0, 0}, 21.0},
        {"the same", {31, 111, 235}, {31, 111, 235}, 1.0},
        {"mid grey on white", {118, 118, 118}, {255, 255, 255}, 4.54},
        {"solarized's selection on its surface", {7, 54, 66}, {7, 54, 66}, 1.0},
        {"github-dark's selection on its surface", {31, 111, 235}, {22, 27, 34}, 3.73},
    };
    for (const RatioRow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(xf::contrast_ratio(r.a, r.b), r.ratio, 0.01);
    }
}

TEST(Contrast, MixMovesTowardsTheOther) {
    const Srgb a = {0, 100, 200}, b = {255, 255, 255};
    EXPECT_EQ(xf::mix(a, b, 0).g, 100);
    EXPECT_EQ(xf::mix(a, b, 1).r, 255);
    const Srgb half = xf::mix(a, b, 0.5);
    EXPECT_EQ(half.r, 128);
    EXPECT_EQ(half.g, 178);
    EXPECT_EQ(half.b, 228);
}

} // namespace
