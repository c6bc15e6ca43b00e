/*
 * Builds the production ShellBackend by filling each function slot with a lambda over the real
 * server pieces. The thread factory keeps a reference to the given ServerState, so that state has
 * to outlive every thread it makes.
 */
#include "app/ui/shell_backend.h"

#include "app/backend/server/local_address.h"
#include "app/backend/services/cert_utils.h"
#include "app/ui/server_thread.h"

namespace tavlo {

ShellBackend make_server_backend(ServerState& state) {
    ShellBackend backend;
    backend.generate_cert = [](const std::filesystem::path& cert_path,
                               const std::filesystem::path& key_path) {
        generate_self_signed_cert(cert_path, key_path);
    };
    backend.create_server_thread = [&state](QObject* parent) -> QThread* {
        return new ServerThread(state, parent);
    };
    backend.stop_server_thread = [](QThread& server_thread) {
        // A thread that is not a ServerThread fails the cast and is left untouched.
        if (auto* thread = qobject_cast<ServerThread*>(&server_thread)) {
            thread->stop();
        }
    };
    backend.get_local_ip = [] { return tavlo::get_local_ip(); };
    return backend;
}

}  // namespace tavlo
