#pragma once
// Where the widgets stand in a window of a given size: the list takes the room beyond the
// default 960x680 (its columns in proportion), the buttons, the summary and the details band
// keep their distance from the bottom edge. GUI thread only.

// The smallest window in which nothing is cut; a smaller one is laid out as this size.
constexpr int kMinWindowWidth = 640;
constexpr int kMinWindowHeight = 480;

// Places every widget that exists for a window `width` x `height` pixels.
void layout_widgets(int width, int height);
