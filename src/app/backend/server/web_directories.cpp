/*
 * Derives the web, static and templates directories from the server module's directory by plain
 * path joins, without normalizing or checking that they exist.
 */
#include "app/backend/server/web_directories.h"

namespace tavlo {

WebDirectories WebDirectories::from_server_module_directory(const std::filesystem::path& base_dir) {
    WebDirectories directories;
    directories.base_dir = base_dir;
    // For example, a base_dir of "/opt/tavlo/server" gives "/opt/tavlo/server/../web", and the
    // static and templates paths below inherit that prefix.
    directories.web_dir = base_dir / ".." / "web";
    directories.static_dir = directories.web_dir / "static";
    directories.templates_dir = directories.web_dir / "templates";
    return directories;
}

}  // namespace tavlo
