#pragma once

#include <windows.h>

#include <oaidl.h>

#include <string>
#include <string_view>

#include "app/backend/services/automation/automation.h"

namespace tavlo::com {

// The failure of one COM call, named by `context` (a member name or a ProgID): the system
// message of `result` with its code, or a plain "unknown error" text when the system has
// none.
automation::AutomationError com_error(std::string_view context, HRESULT result);

// The failure of an Invoke that filled `info`: its description when the server gave one
// (deferred fill-in is run first), else the system message of its code. Frees the strings
// that `info` holds.
automation::AutomationError com_error(std::string_view context, HRESULT result, EXCEPINFO& info);

// "<message> (0x........)" for a code, as both overloads above word it.
std::string describe_hresult(HRESULT result);

}  // namespace tavlo::com
