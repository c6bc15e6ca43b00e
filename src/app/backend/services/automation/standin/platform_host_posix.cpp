#include "app/backend/services/automation/platform_host.h"

#include "app/backend/services/automation/standin/standin_office.h"

namespace tavlo {

std::shared_ptr<automation::Host> make_platform_host() {
    return standin::StandinOffice::create_default();
}

}  // namespace tavlo
