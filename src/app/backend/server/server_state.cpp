/*
 * Implements the shared state's constructor and its non-inline members. The constructor checks the
 * static directory once at start-up. The others edit the connection list and run the two
 * replaceable hooks, the worker starter and the line sink.
 */
#include "app/backend/server/server_state.h"

#include <algorithm>
#include <system_error>

#include "app/backend/server/websocket_session.h"
#include "app/backend/services/console_line.h"
#include "app/backend/services/wps_service/wps_worker.h"

namespace tavlo {

ServerState::ServerState(SharedQueues& queues, WPSWorker& wps_worker, WebDirectories directories)
    : queues_(queues), wps_worker_(wps_worker), directories_(std::move(directories)) {
    // The error_code overloads keep a filesystem failure from throwing; any such failure leaves
    // /static unmounted.
    std::error_code error;
    static_mounted_ = std::filesystem::exists(directories_.static_dir, error);
    if (static_mounted_) {
        static_root_ = std::filesystem::weakly_canonical(directories_.static_dir, error);
        if (error) {
            static_mounted_ = false;
        }
    }
    if (!static_mounted_) {
        print_console_line("Warning: Static directory not found at " +
                           directories_.static_dir.string());
    }
}

void ServerState::add_connection(std::shared_ptr<WebSocketSession> session) {
    active_connections_.push_back(std::move(session));
}

// Matches by raw pointer and erases at most the first match; a session that is not listed leaves
// the vector unchanged.
void ServerState::remove_connection(const WebSocketSession* session) {
    auto listed = std::find_if(active_connections_.begin(), active_connections_.end(),
                               [session](const auto& open) { return open.get() == session; });
    if (listed != active_connections_.end()) {
        active_connections_.erase(listed);
    }
}

// An installed starter takes the place of the real worker; the worker thread starts only when none
// is set.
void ServerState::start_worker() {
    if (worker_starter_) {
        worker_starter_();
    } else {
        wps_worker_.start();
    }
}

void ServerState::print_line(std::string_view line) const {
    if (line_sink_) {
        line_sink_(line);
    } else {
        print_console_line(line);
    }
}

}  // namespace tavlo
