#pragma once

#include <memory>

#include "app/backend/services/automation/automation.h"

namespace tavlo {

// The automation host of this platform: COM on Windows, the stand-in office elsewhere.
std::shared_ptr<automation::Host> make_platform_host();

}  // namespace tavlo
