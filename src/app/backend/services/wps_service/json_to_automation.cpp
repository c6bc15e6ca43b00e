/*
 * Turns JSON values from client commands into automation values or slide numbers, and throws on
 * kinds the callers cannot pass on.
 */
#include "app/backend/services/wps_service/json_to_automation.h"

#include <boost/json/serialize.hpp>

#include <limits>
#include <stdexcept>
#include <string>

namespace tavlo {

automation::Value json_to_automation_value(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null:
            return automation::Value{};
        case boost::json::kind::bool_:
            return automation::Value{value.get_bool()};
        case boost::json::kind::int64:
            return automation::Value{value.get_int64()};
        case boost::json::kind::uint64: {
            const std::uint64_t number = value.get_uint64();
            // An unsigned number that fits int64 stays a whole number. Above int64's maximum it
            // becomes a double, so values that large lose exactness.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return automation::Value{static_cast<std::int64_t>(number)};
            }
            return automation::Value{static_cast<double>(number)};
        }
        case boost::json::kind::double_:
            return automation::Value{value.get_double()};
        case boost::json::kind::string:
            return automation::Value{std::string(value.get_string())};
        case boost::json::kind::array:
        case boost::json::kind::object:
            // Arrays and objects fall out of the switch to the throw below.
            break;
    }
    throw automation::AutomationError("Type mismatch: " + boost::json::serialize(value) +
                                      " is not a number");
}

// Only integer JSON kinds pass. A double throws even when whole, for example 3.0, and so does a
// uint64 above int64's maximum.
std::int64_t whole_number_of(const boost::json::value& value) {
    if (value.is_int64()) {
        return value.get_int64();
    }
    if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(
                                                       std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get_uint64());
    }
    throw std::invalid_argument("index must be a whole number, got " +
                                boost::json::serialize(value));
}

}  // namespace tavlo
