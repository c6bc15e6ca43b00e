#pragma once

#include <filesystem>

namespace tavlo {

// Where the phone page lives, fixed once at start-up. The paths are joined as they stand:
// the ".." step is kept, so the warning for a missing static directory shows the path as built.
struct WebDirectories {
    std::filesystem::path base_dir;       // the directory holding the server module
    std::filesystem::path web_dir;        // base_dir / ".." / "web"
    std::filesystem::path static_dir;     // web_dir / "static"
    std::filesystem::path templates_dir;  // web_dir / "templates"

    static WebDirectories from_server_module_directory(const std::filesystem::path& base_dir);
};

}  // namespace tavlo
