#pragma once

#include <string>

// `text` with every control byte (below 0x20, and 0x7f) shown as "?", as ps shows process
// names: text from /proc or from a file must not reach a terminal or a window raw.
std::string qk_printable(std::string text);
