#pragma once

#include "app/backend/services/automation/automation.h"

#include <boost/json/value.hpp>

#include <cstdint>

namespace tavlo {

// A phone's value handed on to the application as it came: numbers, text, bools and null
// map to their automation kinds; arrays and objects have no such kind and throw
// AutomationError.
automation::Value json_to_automation_value(const boost::json::value& value);

// A slide number for the slide-picture path, which needs a whole number; anything else
// throws std::invalid_argument.
std::int64_t whole_number_of(const boost::json::value& value);

}  // namespace tavlo
