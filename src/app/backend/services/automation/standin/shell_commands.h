#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/backend/services/automation/automation.h"
#include "app/backend/services/automation/standin/standin_model.h"

// "tasklist" and "taskkill" answered from the stand-in's process table, in the form the
// Windows commands print.
namespace tavlo::standin {

// The processes every simulated system runs besides the office applications.
std::vector<ProcessEntry> system_processes(StandinModel& model);

// Model lock held. "tasklist" and "taskkill /F /IM <image>" as on Windows; anything else
// ends with exit status 1 and no output.
automation::ShellResult run_shell_command(StandinModel& model, std::string_view command_line);

}  // namespace tavlo::standin
