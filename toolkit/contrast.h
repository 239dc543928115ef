#pragma once
// How far two colours stand apart to the eye: relative luminance and contrast ratio as the
// web's accessibility guidelines define them, and a blend of two colours.
#include "toolkit/rgb.h"

namespace xf {

// 0 (black) to 1 (white).
double relative_luminance(Srgb c);
// 1 (the same) to 21 (black on white), whichever is lighter.
double contrast_ratio(Srgb a, Srgb b);
// `a` moved the fraction `t` (0 to 1) of the way to `b`.
Srgb mix(Srgb a, Srgb b, double t);

} // namespace xf
