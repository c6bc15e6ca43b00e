#pragma once

#include <string_view>

#include "app/backend/services/automation/automation.h"

namespace tavlo::com {

// Runs `command_line` through the command shell (%ComSpec%, else cmd.exe in the system
// directory) with "/c", without a console window, and waits for it with no time limit.
// Standard input and standard error are the null device; standard output is collected as
// raw bytes. Throws AutomationError, with the system message, when it cannot be started.
automation::ShellResult run_shell_command(std::string_view command_line);

}  // namespace tavlo::com
