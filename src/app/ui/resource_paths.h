#pragma once

#include <filesystem>
#include <string_view>

// Where the program finds its files. A packaged run (made by `cmake --install`) has a
// "resources" directory beside the executable holding the marker "tavlo-resources.txt",
// "app/" and "assets/"; a development run uses the source tree it was built from.
namespace tavlo::resources {

bool is_packaged_run();
std::filesystem::path executable_directory();
// The packaged "resources" directory, or the source tree's root.
std::filesystem::path resource_root();
// resource_root() joined with a relative path such as "assets/icon.png".
std::filesystem::path resource_path(std::string_view relative);
// Where the server module lives: "app/backend" below the program's root.
std::filesystem::path server_module_directory();
// Where cert.pem and key.pem live: the executable's directory in a packaged run, the
// current working directory otherwise.
std::filesystem::path base_directory();

}  // namespace tavlo::resources
