#pragma once

#include <boost/json/string.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace tavlo {

// A path as UTF-8 text, the form the automation layer passes to the application.
std::string path_to_utf8(const std::filesystem::path& path);

// The file's whole content; throws std::runtime_error when it cannot be read.
std::string read_whole_file(const std::filesystem::path& path);

// "data:image/jpeg;base64," followed by the standard Base64 of the bytes, no line breaks;
// built straight into the JSON string that the preview record will hold.
boost::json::string jpeg_data_url(std::string_view jpeg_bytes);

// Standard Base64 (RFC 4648, section 4) with padding; writes base64_encoded_size(size)
// characters.
std::size_t base64_encoded_size(std::size_t size);
void base64_encode(char* out, const unsigned char* in, std::size_t size);

}  // namespace tavlo
