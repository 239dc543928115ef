#pragma once
// The details band below the summary: one label per line, each line fitted to the band's
// width (a path too long for it keeps its beginning and its end), and the area a redraw
// clears before the lines are drawn again. GUI thread only.
#include <string>
#include <vector>

#include "monitor/details.h"
#include "toolkit/style.h"

// The band's place: its lines start at (x, y), one every kBandLineHeight pixels, `width` wide.
constexpr int kBandLineHeight = 16;
constexpr int kBandHeight = 72;

// `line` as one text of at most `room` pixels in `style`'s font: whole when it fits, else its
// widest paths shortened in the middle, and where that is not enough the whole line cut.
std::string fit_band_line(const SStyle& style, const BandLine& line, int room);

// Creates the band's labels (g_detail_labels) with their top-left corner at (x, y).
void band_create(int x, int y, int width);
// Moves them.
void band_place(int x, int y, int width);
// Puts the lines into the labels, fitted to their width.
void band_show(const std::vector<BandLine>& lines);
// Paints the background over everything the band can draw.
void band_clear(void (*clear)(int x, int y, int w, int h));
