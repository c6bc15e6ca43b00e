#pragma once

#include <string_view>

#include "app/backend/services/automation/automation.h"

// Arguments converted the way COM's VariantChangeType converts them, so the stand-in
// accepts and rejects what the real applications do.
namespace tavlo::standin {

// A 32-bit integer from an integer, a double (rounded half to even) or numeric text such
// as "2" or " 2.5 "; other kinds throw "Type mismatch.", values beyond 32 bits "Overflow.".
int to_int_argument(const automation::Value& value);

// A boolean from a bool, a number (non-zero is true) or the texts "True" / "False".
bool to_bool_argument(const automation::Value& value);

// COM names (members, ProgIDs, commands) compare without regard to case.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

}  // namespace tavlo::standin
