#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// A form that is not well-formed multipart/form-data; the text says what is wrong.
class MultipartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct MultipartPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string_view data;  // points into the parsed body, which must outlive the part
};

// Whether a Content-Type header value names multipart/form-data at all.
bool is_multipart_form(std::string_view content_type);

// The boundary parameter of a multipart/form-data Content-Type; throws MultipartError when it
// is missing or not a valid boundary.
std::string multipart_boundary(std::string_view content_type);

// Splits a multipart/form-data body into its parts; throws MultipartError when the body is
// malformed or truncated (no closing delimiter).
std::vector<MultipartPart> parse_multipart_form(std::string_view body, std::string_view boundary);

}  // namespace tavlo
