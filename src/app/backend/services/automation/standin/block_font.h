#pragma once

#include <array>
#include <string_view>

// A 5 × 7 pixel font for the stand-in's slide pictures: drawing text with QFont needs a
// QGuiApplication, which a test binary or the worker thread may not have.
namespace tavlo::standin::block_font {

inline constexpr int kColumns = 5;
inline constexpr int kRows = 7;

// Row bits of one glyph, most significant of the low 5 bits leftmost. Lower-case letters
// share the capitals; characters without a glyph come out as a hollow box.
using Glyph = std::array<unsigned char, kRows>;
const Glyph& glyph_for(char32_t character);

// Code points of UTF-8 text; malformed bytes become U+FFFD.
std::u32string decode_utf8(std::string_view text);

}  // namespace tavlo::standin::block_font
