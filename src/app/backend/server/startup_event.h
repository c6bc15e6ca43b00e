#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "app/backend/server/server_settings.h"

namespace tavlo {

class ServerState;

// The server's start hook, run once on the server thread when it starts serving: starts the
// worker thread and the broadcast pump, then prints the banner with the address and its QR code.
void startup_event(ServerState& state, const boost::asio::any_io_executor& executor,
                   unsigned short port, const ServerLimits& limits);

}  // namespace tavlo
