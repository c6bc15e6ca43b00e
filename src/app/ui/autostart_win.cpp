/*
 * Keeps the logon switch as the current user's Run value, read through RegistryRunKey opened for
 * reading and changed through one opened with full access. Registry failures come back as
 * AutostartError, except in is_enabled, where every failure reads as false.
 */
#include "app/ui/autostart.h"

#include "app/ui/registry_run_key_win.h"

// The Run value "Tavlo" of the current user: its presence is the switch.
namespace tavlo::autostart {

using registry::RegistryError;
using registry::RegistryRunKey;

bool is_enabled() {
    try {
        const RegistryRunKey key(RegistryRunKey::Access::read);
        return key.has_value(registry::kAutostartValueName);
    } catch (const std::exception&) {
        return false;
    }
}

void enable(const std::filesystem::path& executable) {
    try {
        RegistryRunKey key(RegistryRunKey::Access::full);
        key.write_text(registry::kAutostartValueName, registry::quoted_command(executable));
    } catch (const RegistryError& error) {
        throw AutostartError(error.what());
    }
}

void disable() {
    try {
        RegistryRunKey key(RegistryRunKey::Access::full);
        key.delete_value(registry::kAutostartValueName);
    } catch (const RegistryError& error) {
        throw AutostartError(error.what());
    }
}

}  // namespace tavlo::autostart
