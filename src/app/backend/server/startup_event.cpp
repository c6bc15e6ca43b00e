/*
 * Runs the start-up steps in order. It starts the worker first, then spawns the response processor
 * detached on the given executor. Last it prints the banner with the connect address and its QR
 * code.
 */
#include "app/backend/server/startup_event.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <string>

#include "app/backend/server/broadcast.h"
#include "app/backend/server/local_address.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/text_qr.h"

namespace tavlo {

void startup_event(ServerState& state, const boost::asio::any_io_executor& executor,
                   unsigned short port, const ServerLimits& limits) {
    state.print_line("Starting WPS Worker...");
    state.start_worker();
    boost::asio::co_spawn(executor, response_processor(state, limits), boost::asio::detached);

    const std::string url = "https://" + get_local_ip() + ":" + std::to_string(port);
    const std::string rule(40, '=');
    state.print_line("");
    state.print_line(rule);
    state.print_line("Server running at: " + url);
    state.print_line("Scan this QR Code to connect:");
    // QR rows go through the state's print_line, so a replaced line sink receives them along with
    // the rest of the banner.
    print_qr(url, [&state](std::string_view line) { state.print_line(line); });
    state.print_line("Version: v2.0.0");
    state.print_line(rule);
    state.print_line("");
}

}  // namespace tavlo
