#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavlo {

// The Content-Type for a file served under /static, by its extension.
std::string_view content_type_for(const std::filesystem::path& file);

// The regular file that a URL path below "/static/" names (still percent-encoded, without the
// query), or nullopt. The result always lies below static_root once links are resolved: "..",
// encoded dots, absolute paths, drive letters and symlinks that lead out are all refused.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& static_root,
                                                         std::string_view encoded_path);

}  // namespace tavlo
