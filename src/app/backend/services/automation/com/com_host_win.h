#pragma once

#include <string_view>

#include "app/backend/services/automation/automation.h"

namespace tavlo::com {

// The automation host on Windows: the worker thread's COM apartment, the running or a new
// instance of a ProgID wrapped for late-bound calls, and the command shell.
class ComHost final : public automation::Host {
  public:
    void initialize_thread() override;
    void uninitialize_thread() override;
    automation::ObjectPtr get_active_object(std::string_view prog_id) override;
    automation::ObjectPtr create_object(std::string_view prog_id) override;
    automation::ShellResult run_command(std::string_view command_line) override;
};

}  // namespace tavlo::com
