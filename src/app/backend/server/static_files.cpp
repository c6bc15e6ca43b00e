/*
 * Maps a URL path under /static to a file inside the static root and picks a Content-Type for it.
 * The path is percent-decoded first. It is then split on '/' and rebuilt one checked segment at a
 * time, so encoded separators and dots meet the same checks as plain ones. The joined path is then
 * canonicalised, which resolves links. It must still lie below the root and be a regular file, or
 * nothing is returned.
 */
#include "app/backend/server/static_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>
#include <utility>

namespace tavlo {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Each '%' must be followed by two hex digits, else the whole path is refused: "%2F" gives '/',
// while a trailing "%2" or "%zz" gives nullopt.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// Compares path elements, not characters: a root /srv/s accepts /srv/s/a.css but not
// /srv/sx/a.css, because "s" and "sx" differ as elements.
bool lies_below(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    return std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end()).first ==
           root.end();
}

}  // namespace

std::string_view content_type_for(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".mp3", "audio/mpeg"},
    }};
    // Lowercases the extension, so "LOGO.PNG" gets image/png; a name with no extension or an
    // unlisted one gets application/octet-stream.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kTypes) {
        if (extension == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& static_root,
                                                         std::string_view encoded_path) {
    const std::optional<std::string> decoded = percent_decode(encoded_path);
    if (!decoded) {
        return std::nullopt;
    }
    std::filesystem::path relative;
    std::string_view rest = *decoded;
    // Empty and "." segments are skipped, so "css//./a.css" becomes css/a.css; a path made only of
    // these leaves relative empty, which is refused below.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        // Backslashes and colons would be separators or drive letters on Windows.
        if (segment == ".." ||
            segment.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
            return std::nullopt;
        }
        relative /= std::filesystem::path(std::string(segment));
    }
    if (relative.empty()) {
        return std::nullopt;
    }

    // weakly_canonical resolves links in the existing part, so a link inside the root that points
    // outside fails lies_below; is_regular_file then refuses directories and missing files.
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(static_root / relative, error);
    if (error || !lies_below(static_root, resolved) ||
        !std::filesystem::is_regular_file(resolved, error)) {
        return std::nullopt;
    }
    return resolved;
}

}  // namespace tavlo
