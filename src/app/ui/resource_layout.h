#pragma once

#include <filesystem>
#include <string_view>

namespace tavlo {

// Where the program's files lie, for one executable and one source tree. A packaged run is
// recognised by the marker "resources/tavlo-resources.txt" beside the executable, which
// `cmake --install` puts there; any other run uses the source tree the program was built
// from. Kept apart from the process so tests can check both kinds of run.
class ResourceLayout {
  public:
    static constexpr std::string_view resource_dir_name = "resources";
    static constexpr std::string_view marker_file_name = "tavlo-resources.txt";

    static ResourceLayout detect(std::filesystem::path executable_directory,
                                 std::filesystem::path source_root);

    bool is_packaged_run() const { return packaged_; }
    const std::filesystem::path& executable_directory() const { return executable_directory_; }
    std::filesystem::path resource_root() const;
    // The first candidate that exists; otherwise the first candidate of the run's kind.
    std::filesystem::path resource_path(std::string_view relative) const;
    std::filesystem::path server_module_directory() const;
    std::filesystem::path base_directory() const;

  private:
    ResourceLayout(bool packaged, std::filesystem::path executable_directory,
                   std::filesystem::path source_root);

    bool packaged_ = false;
    std::filesystem::path executable_directory_;
    std::filesystem::path source_root_;
};

}  // namespace tavlo
