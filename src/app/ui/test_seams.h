#pragma once

#include <string_view>

// Hooks that let process-level tests drive the real program. Both are inert unless their
// environment variable is set, and nothing else in the program reads those variables.
//
//   TAVLO_FAULT_INJECT=<point>   fail_if_injected(<point>) throws, as a real failure would.
//                                Points: "main_window" (end of the main window's
//                                construction), "repair_command" (sending the repair).
//   TAVLO_DISMISS_DIALOGS=1      every modal dialog is closed soon after it opens, and its
//                                title and text are written to standard error, so a test
//                                without a user can see the program go past it.
namespace tavlo::test_seams {

void fail_if_injected(std::string_view point);

// Call once, after the application object exists.
void dismiss_dialogs_if_requested();

}  // namespace tavlo::test_seams
