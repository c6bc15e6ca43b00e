/*
 * Resolves the program's file locations from three inputs fixed at construction: whether this is a
 * packaged run, the executable's directory and the source root. detect() decides the packaged case
 * once, by looking for the marker file; every later query is plain path arithmetic plus existence
 * checks. Only base_directory() looks at process state, the working directory.
 */
#include "app/ui/resource_layout.h"

#include <utility>
#include <vector>

namespace tavlo {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns an unreadable path into "absent" instead of throwing.
bool exists_quietly(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

ResourceLayout::ResourceLayout(bool packaged, fs::path executable_directory, fs::path source_root)
    : packaged_(packaged),
      executable_directory_(std::move(executable_directory)),
      source_root_(std::move(source_root)) {}

ResourceLayout ResourceLayout::detect(fs::path executable_directory, fs::path source_root) {
    const bool packaged =
        exists_quietly(executable_directory / resource_dir_name / marker_file_name);
    return ResourceLayout(packaged, std::move(executable_directory), std::move(source_root));
}

fs::path ResourceLayout::resource_root() const {
    return packaged_ ? executable_directory_ / resource_dir_name : source_root_;
}

// In a packaged run, "assets/icon.png" tries <exe>/resources/assets/icon.png and then
// <exe>/assets/icon.png. If neither exists, the second is returned.
fs::path ResourceLayout::resource_path(std::string_view relative) const {
    const fs::path relative_path = fs::path(relative).make_preferred();
    std::vector<fs::path> candidates;
    if (packaged_) {
        candidates = {executable_directory_ / resource_dir_name / relative_path,
                      executable_directory_ / relative_path};
    } else {
        // The window's own source directory first, then the directory above "app/"; the
        // repository root last, where this tree keeps "assets/".
        const fs::path code_root = source_root_ / "src";
        candidates = {code_root / "app" / "ui" / relative_path, code_root / relative_path,
                      source_root_ / relative_path};
    }
    for (const auto& candidate : candidates) {
        if (exists_quietly(candidate)) {
            return candidate;
        }
    }
    // The fallback path may not exist, so callers must handle a missing file.
    return packaged_ ? candidates[1] : candidates[0];
}

fs::path ResourceLayout::server_module_directory() const {
    return packaged_ ? resource_root() / "app" / "backend"
                     : source_root_ / "src" / "app" / "backend";
}

fs::path ResourceLayout::base_directory() const {
    if (packaged_) {
        return executable_directory_;
    }
    std::error_code error;
    auto working_directory = fs::current_path(error);
    // If the working directory cannot be read, "." is returned instead of an error.
    return error ? fs::path(".") : working_directory;
}

}  // namespace tavlo
