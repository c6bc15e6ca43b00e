#pragma once

#include <string>
#include <string_view>

namespace tavlo {

// Reads bytes in code page 936 (GBK) and returns their ASCII characters lower-cased, with
// each two-byte character as one U+FFFD and bytes that do not decode dropped. Enough to
// search a Chinese Windows console's output for program names: a trail byte of a
// two-byte character is never mistaken for a letter.
std::string gbk_to_lower_utf8(std::string_view bytes);

}  // namespace tavlo
