/*
 * Exposes one process-wide ResourceLayout through free functions. The layout is detected on the
 * first call, from the running executable's directory and TAVLO_SOURCE_DIR, the source root fixed
 * at build time. It never changes afterwards, even if files appear or vanish.
 */
#include "app/ui/resource_paths.h"

#include "app/ui/executable_path.h"
#include "app/ui/resource_layout.h"

namespace tavlo::resources {

namespace {

const ResourceLayout& layout() {
    // The function-local static is built exactly once, safely even when threads race on the first
    // call.
    static const ResourceLayout current =
        ResourceLayout::detect(executable_path().parent_path(), TAVLO_SOURCE_DIR);
    return current;
}

}  // namespace

bool is_packaged_run() {
    return layout().is_packaged_run();
}
std::filesystem::path executable_directory() {
    return layout().executable_directory();
}
std::filesystem::path resource_root() {
    return layout().resource_root();
}
std::filesystem::path resource_path(std::string_view relative) {
    return layout().resource_path(relative);
}
std::filesystem::path server_module_directory() {
    return layout().server_module_directory();
}
std::filesystem::path base_directory() {
    return layout().base_directory();
}

}  // namespace tavlo::resources
