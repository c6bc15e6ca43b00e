#pragma once

#include <filesystem>
#include <stdexcept>

// Starting the program when the user logs on. Windows keeps this as the value "Tavlo" of the
// current user's Run key; other desktops use the XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/Tavlo.desktop". The build picks the file for the platform.
namespace tavlo::autostart {

// A switch that failed; what() is the short message shown to the user.
class AutostartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True when the entry exists, whatever it holds. Any failure to look reads as false.
bool is_enabled();

// Registers `executable` to start at logon, replacing an earlier entry. The command is the
// full path between double quotes, with no arguments. Throws AutostartError.
void enable(const std::filesystem::path& executable);

// Removes the entry. An entry that does not exist is not a failure. Throws AutostartError.
void disable();

}  // namespace tavlo::autostart
