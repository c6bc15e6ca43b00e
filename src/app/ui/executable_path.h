#pragma once

#include <filesystem>

namespace tavlo {

// The full path of the running program's executable, known before any Qt object exists.
std::filesystem::path executable_path();

}  // namespace tavlo
