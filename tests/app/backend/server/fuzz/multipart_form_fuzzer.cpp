// libFuzzer target: the multipart parser must refuse bad input with MultipartError only, and
// every part it returns must lie inside the body it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/backend/server/multipart_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // First line: the Content-Type header value; the rest: the body.
    const std::size_t line_end = input.find('\n');
    if (line_end == std::string_view::npos) {
        return 0;
    }
    const std::string_view content_type = input.substr(0, line_end);
    const std::string_view body = input.substr(line_end + 1);
    try {
        (void)tavlo::is_multipart_form(content_type);
        const std::string boundary = tavlo::multipart_boundary(content_type);
        for (const tavlo::MultipartPart& part : tavlo::parse_multipart_form(body, boundary)) {
            if (part.data.data() < body.data() ||
                part.data.data() + part.data.size() > body.data() + body.size()) {
                std::abort();
            }
        }
    } catch (const tavlo::MultipartError&) {
    }
    return 0;
}
