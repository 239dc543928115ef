#pragma once
// The process-wide design record of the polished look. The framework fills it from the
// chosen theme (qk_apply_design); the toolkit's renderers read it.
#include "toolkit/style.h"

namespace xf {

struct Design {
    bool enabled = false;
    double radius_factor_large = 1.1;
    double radius_factor_small = 0.5;
    double aux_factor = 0.9;
    double padding_factor = 0.9;
    int radius_base = 16;
    int aux_metrics[4] = {18, 8, 14, 8};
    int card_border_width = 1;
    int shadow_dy = 6;
    int shadow_blur = 16;
    double shadow_alpha = 0.45;
    double lighten = 0.07;
    double darken = 0.05;
    Srgb backdrop = {13, 17, 23};
    Srgb accent1 = {188, 140, 255};
    Srgb accent2 = {247, 120, 186};
};

Design& design_ref();

// True when QUILLKIT_ROUNDED is exactly "0" or "off" (read on every call).
bool rounded_off();
// The design counts only while it is enabled and QUILLKIT_ROUNDED does not switch it off.
bool design_active();

} // namespace xf
