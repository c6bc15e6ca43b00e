#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// A QR code as character art, two module rows per text line, inverted: light modules are
// drawn and dark ones left blank, so it reads as light text on a dark console.
std::vector<std::string> text_qr_lines(std::string_view data);

// Prints text_qr_lines(data), one console line per call of print_line (default: standard output).
void print_qr(std::string_view data,
              const std::function<void(std::string_view)>& print_line = nullptr);

}  // namespace tavlo
