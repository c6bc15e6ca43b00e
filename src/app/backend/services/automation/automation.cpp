/*
 * Converts call results to the C++ type a caller needs. Each conversion returns the wanted
 * alternative of Value, or throws AutomationError naming the kind it expected and the kind it got.
 * describe_kind supplies the kind that was got, from the variant's index.
 */
#include "automation.h"

#include <cmath>

namespace tavlo::automation {

namespace {
[[noreturn]] void type_mismatch(const Value& value, std::string_view wanted) {
    throw AutomationError("Type mismatch: expected " + std::string(wanted) + ", got " +
                          describe_kind(value));
}
}  // namespace

std::string describe_kind(const Value& value) {
    // The indices follow the order of the Value variant: monostate, bool, int64, double and
    // string, with ObjectPtr as the default.
    switch (value.index()) {
        case 0:
            return "empty";
        case 1:
            return "bool";
        case 2:
            return "integer";
        case 3:
            return "double";
        case 4:
            return "text";
        default:
            return "object";
    }
}

ObjectPtr as_object(const Value& value) {
    // An ObjectPtr holding null also counts as a mismatch, so callers never receive an empty
    // object.
    if (const auto* object = std::get_if<ObjectPtr>(&value); object && *object) {
        return *object;
    }
    type_mismatch(value, "object");
}

std::int64_t as_integer(const Value& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    // A bool is accepted as an integer: true gives 1 and false gives 0.
    if (const auto* boolean = std::get_if<bool>(&value)) {
        return *boolean ? 1 : 0;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        // COM rounds a double to the nearest integer when an integer is wanted.
        if (std::isfinite(*real) && std::fabs(*real) < 9.0e18) {
            return static_cast<std::int64_t>(std::llround(*real));
        }
    }
    type_mismatch(value, "integer");
}

std::string as_text(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    type_mismatch(value, "text");
}

}  // namespace tavlo::automation
