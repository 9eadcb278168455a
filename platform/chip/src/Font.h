#pragma once

#include <cstdint>

namespace tavik::platform::chip {

// The overlay's built-in 5 x 7 font: seven rows of five bits (bit 4 the
// leftmost column) per character. Lower case draws as upper case; characters
// without a glyph draw as an open box.
const uint8_t* Glyph(char c);

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

}  // namespace tavik::platform::chip
