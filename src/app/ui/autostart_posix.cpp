#include "app/ui/autostart.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

// The XDG autostart entry plays the part of the Run value: its presence is the switch.
namespace tavlo::autostart {

namespace fs = std::filesystem;

namespace {

fs::path config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        throw AutostartError("HOME is not set");
    }
    return fs::path(home) / ".config";
}

fs::path entry_path() {
    return config_home() / "autostart" / "Tavlo.desktop";
}

// The Exec key is first read as a desktop-entry string (backslash escapes), then split like
// a shell word list; inside double quotes ", `, $ and \ need a backslash, and % is the
// field-code marker.
std::string exec_value(const fs::path& executable) {
    std::string quoted = "\"";
    for (const char c : executable.string()) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                quoted += "\\\\";
                quoted += c;
                break;
            case '\\':
                quoted += "\\\\\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            case '\n':
                quoted += "\\n";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace

bool is_enabled() {
    try {
        std::error_code error;
        return fs::exists(fs::symlink_status(entry_path(), error));
    } catch (const std::exception&) {
        return false;
    }
}

void enable(const fs::path& executable) {
    const fs::path path = entry_path();
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        throw AutostartError(error.message() + ": " + path.parent_path().string());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavlo\n"
           "Exec="
        << exec_value(executable)
        << "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) {
        throw AutostartError("cannot write " + path.string());
    }
}

void disable() {
    const fs::path path = entry_path();
    std::error_code error;
    fs::remove(path, error);
    if (error) {
        throw AutostartError(error.message() + ": " + path.string());
    }
}

}  // namespace tavlo::autostart
