/*
 * Reads the /proc/self/exe link; when it cannot be read, the result is "tavlo" in the current
 * directory.
 */
#include "app/ui/executable_path.h"

namespace tavlo {

std::filesystem::path executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::filesystem::current_path() / "tavlo";
    }
    return path;
}

}  // namespace tavlo
