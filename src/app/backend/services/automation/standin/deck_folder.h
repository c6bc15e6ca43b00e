#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A folder of pictures presented as a deck (TAVLO_DECK).
namespace tavlo::standin {

struct DeckFolder {
    std::string presentation_name;                // "<folder name>.pptx"
    std::vector<std::filesystem::path> pictures;  // file-name order
};

// The folder's pictures (whatever Qt's image readers read); nullopt, after telling why on
// `errors`, when the folder is missing or holds no picture.
std::optional<DeckFolder> load_deck_folder(const std::filesystem::path& folder,
                                           std::ostream& errors);

}  // namespace tavlo::standin
