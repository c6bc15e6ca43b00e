#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavlo {

// A path as UTF-8 text, the form the automation layer passes to the application.
std::string path_to_utf8(const std::filesystem::path& path);

// The file's whole content; throws std::runtime_error when it cannot be read.
std::string read_whole_file(const std::filesystem::path& path);

// "data:image/jpeg;base64," followed by the standard Base64 of the bytes, no line breaks.
std::string jpeg_data_url(std::string_view jpeg_bytes);

}  // namespace tavlo
