#pragma once

#include <string_view>

#include "app/backend/services/automation/automation.h"

namespace tavlo::test {

// A platform with no presentation application at all: every call fails. Enough for a worker
// that is built but never started.
class FailingAutomationHost : public automation::Host {
  public:
    void initialize_thread() override {}
    void uninitialize_thread() override {}
    automation::ObjectPtr get_active_object(std::string_view) override {
        throw automation::AutomationError("Operation unavailable");
    }
    automation::ObjectPtr create_object(std::string_view) override {
        throw automation::AutomationError("Operation unavailable");
    }
    automation::ShellResult run_command(std::string_view) override {
        throw automation::AutomationError("Operation unavailable");
    }
};

}  // namespace tavlo::test
