/*
 * Gives the Windows build a COM-based automation host through the platform-neutral factory.
 */
#include "app/backend/services/automation/platform_host.h"

#include "app/backend/services/automation/com/com_host_win.h"

namespace tavlo {

std::shared_ptr<automation::Host> make_platform_host() {
    return std::make_shared<com::ComHost>();
}

}  // namespace tavlo
