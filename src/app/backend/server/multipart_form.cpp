/*
 * Parses multipart/form-data request bodies. is_multipart_form tests a Content-Type value,
 * multipart_boundary extracts and checks its boundary, and parse_multipart_form splits a body on
 * that boundary into parts holding a field name, optional filename, optional content type and
 * data. Header values with parameters are read by parse_header_value, which lower-cases the main
 * value and parameter names and unquotes quoted values. Malformed input it detects raises
 * MultipartError rather than yielding a partial result.
 */
#include "app/backend/server/multipart_form.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tavlo {

namespace {

constexpr std::string_view kCrlf = "\r\n";
// 70 characters is the longest boundary RFC 2046 allows.
constexpr std::size_t kMaxBoundaryLength = 70;

std::string lower(std::string_view text) {
    // The cast to unsigned char keeps bytes above 0x7F valid arguments for std::tolower.
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trim(std::string_view text) {
    // Only spaces and tabs are trimmed, not CR or LF.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A header value with parameters: `type; name=value; name="quoted value"`.
struct HeaderValue {
    std::string value;
    std::vector<std::pair<std::string, std::string>> parameters;  // names in lower case

    // Returns the first parameter with this name, so a later duplicate is ignored; the name must
    // be passed in lower case to match.
    std::optional<std::string> parameter(std::string_view name) const {
        for (const auto& [key, text] : parameters) {
            if (key == name) {
                return text;
            }
        }
        return std::nullopt;
    }
};

HeaderValue parse_header_value(std::string_view text) {
    HeaderValue result;
    std::size_t position = text.find(';');
    // With no ';', position is npos, substr takes the whole text and the loop below never runs.
    result.value = lower(trim(text.substr(0, position)));
    while (position != std::string_view::npos && position < text.size()) {
        ++position;  // past ';'
        const std::size_t equals = text.find('=', position);
        const std::size_t next_semicolon = text.find(';', position);
        // An '=' past the next ';' belongs to a later parameter. For "form-data; x; name=a" the
        // bare x is skipped at its ';', and the next turn reads name = "a".
        if (equals == std::string_view::npos || equals > next_semicolon) {
            // A parameter without a value carries nothing we use.
            position = next_semicolon;
            continue;
        }
        std::string name = lower(trim(text.substr(position, equals - position)));
        position = equals + 1;
        // Spaces and tabs after '=' are skipped before testing for an opening quote.
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t')) {
            ++position;
        }
        std::string value;
        // Inside quotes, "say \"hi\"" yields say "hi", while "C:\dir\a.png" keeps its backslashes
        // because \d and \a are not escapes.
        if (position < text.size() && text[position] == '"') {
            ++position;
            bool closed = false;
            while (position < text.size()) {
                const char c = text[position++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Only \" and \\ are escapes: browsers send Windows paths with plain backslashes.
                if (c == '\\' && position < text.size() &&
                    (text[position] == '"' || text[position] == '\\')) {
                    value += text[position++];
                    continue;
                }
                value += c;
            }
            if (!closed) {
                throw MultipartError("Unterminated quoted parameter: " + name);
            }
            // Anything between the closing quote and the next ';' is dropped.
            position = text.find(';', position);
        } else {
            const std::size_t end = text.find(';', position);
            // An unquoted value runs to the next ';' or, when end is npos, to the end of the text.
            value = std::string(trim(text.substr(position, end - position)));
            position = end;
        }
        result.parameters.emplace_back(std::move(name), std::move(value));
    }
    return result;
}

bool is_boundary_character(char c) {
    // RFC 2046 bchars.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

}  // namespace

bool is_multipart_form(std::string_view content_type) {
    // Only the part before the first ';' is parsed, so a malformed parameter such as an
    // unterminated quote cannot make this test throw.
    return parse_header_value(content_type.substr(0, content_type.find(';'))).value ==
           "multipart/form-data";
}

std::string multipart_boundary(std::string_view content_type) {
    const HeaderValue header = parse_header_value(content_type);
    if (header.value != "multipart/form-data") {
        throw MultipartError("Not a multipart form");
    }
    const std::optional<std::string> boundary = header.parameter("boundary");
    if (!boundary || boundary->empty()) {
        throw MultipartError("Missing boundary in multipart form");
    }
    if (boundary->size() > kMaxBoundaryLength || boundary->back() == ' ' ||
        !std::all_of(boundary->begin(), boundary->end(), is_boundary_character)) {
        throw MultipartError("Invalid boundary in multipart form");
    }
    return *boundary;
}

std::vector<MultipartPart> parse_multipart_form(std::string_view body, std::string_view boundary) {
    if (boundary.empty()) {
        throw MultipartError("Missing boundary in multipart form");
    }
    const std::string delimiter = "--" + std::string(boundary);
    // The CRLF prefix means boundary text inside data only ends the data when it starts a line.
    const std::string inner_delimiter = std::string(kCrlf) + delimiter;

    std::size_t position = 0;
    // A body may begin directly with the delimiter; otherwise any preamble is skipped up to the
    // first CRLF-prefixed delimiter.
    if (body.substr(0, delimiter.size()) == delimiter) {
        position = delimiter.size();
    } else {
        const std::size_t first = body.find(inner_delimiter);
        if (first == std::string_view::npos) {
            throw MultipartError("Multipart body has no boundary");
        }
        position = first + inner_delimiter.size();
    }

    std::vector<MultipartPart> parts;
    for (;;) {
        // Two dashes right after a delimiter mark the closing one; with boundary b, the text --b--
        // ends parsing.
        if (body.substr(position, 2) == "--") {
            return parts;  // the closing delimiter; anything after it is epilogue
        }
        // Spaces and tabs between the delimiter and its CRLF are allowed and skipped.
        while (position < body.size() && (body[position] == ' ' || body[position] == '\t')) {
            ++position;
        }
        if (body.substr(position, kCrlf.size()) != kCrlf) {
            throw MultipartError("Malformed multipart boundary line");
        }
        position += kCrlf.size();

        MultipartPart part;
        bool has_disposition = false;
        // Part headers are read line by line until the blank line that separates them from the
        // data.
        for (;;) {
            const std::size_t line_end = body.find(kCrlf, position);
            if (line_end == std::string_view::npos) {
                throw MultipartError("Truncated multipart part headers");
            }
            const std::string_view line = body.substr(position, line_end - position);
            position = line_end + kCrlf.size();
            if (line.empty()) {
                break;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                throw MultipartError("Malformed multipart part header");
            }
            // Header names match case-insensitively; headers other than these two are ignored.
            const std::string name = lower(trim(line.substr(0, colon)));
            const std::string_view value = line.substr(colon + 1);
            if (name == "content-disposition") {
                const HeaderValue disposition = parse_header_value(value);
                if (disposition.value != "form-data") {
                    throw MultipartError("Multipart part is not form-data");
                }
                std::optional<std::string> field_name = disposition.parameter("name");
                if (!field_name) {
                    throw MultipartError("Multipart part has no field name");
                }
                part.name = std::move(*field_name);
                // filename stays empty when the parameter is absent, which tells a plain field
                // from a file.
                part.filename = disposition.parameter("filename");
                has_disposition = true;
            } else if (name == "content-type") {
                // If Content-Type appears twice, the later one wins.
                part.content_type = std::string(trim(value));
            }
        }
        if (!has_disposition) {
            throw MultipartError("Multipart part has no Content-Disposition");
        }

        // The data runs up to the next CRLF plus delimiter, and that CRLF is not part of it. For
        // "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nhi\r\n--b--" the result is one
        // part named f with data hi.
        const std::size_t data_end = body.find(inner_delimiter, position);
        if (data_end == std::string_view::npos) {
            throw MultipartError("Truncated multipart body");
        }
        part.data = body.substr(position, data_end - position);
        parts.push_back(std::move(part));
        // position lands just after the boundary text, where the next turn checks for "--" or a
        // CRLF.
        position = data_end + inner_delimiter.size();
    }
}

}  // namespace tavlo
