#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavlo {

// A command lacks a key it needs; the text is the key's name in single quotes ('index'),
// which is what the worker's error line shows.
class MissingKeyError : public std::runtime_error {
  public:
    explicit MissingKeyError(std::string_view key)
        : std::runtime_error("'" + std::string(key) + "'") {}
};

}  // namespace tavlo
