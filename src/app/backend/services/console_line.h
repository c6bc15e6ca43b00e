#pragma once

#include <string_view>

namespace tavlo {

// Writes one whole line to standard output and flushes it, so lines from several threads
// never interleave in the debug log that standard output is redirected into.
void print_console_line(std::string_view line);

}  // namespace tavlo
