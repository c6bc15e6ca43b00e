#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>

#include "app/backend/server/messages.h"
#include "app/backend/server/server_settings.h"

namespace tavlo {

class ServerState;

// Sends one record to every open connection at once and waits for all of them. The JSON text
// is built once and shared by every send. A phone whose send fails, or takes longer than
// send_timeout, leaves active_connections afterwards. Never fails itself.
boost::asio::awaitable<void> broadcast_message(ServerState& state, const OutgoingMessage& message,
                                               std::chrono::milliseconds send_timeout);

// The broadcast pump: takes records from response_queue without waiting (pausing 0.05 s
// when it is empty), records each title as GLOBAL_PPT_TITLE before sending, and broadcasts
// the records one at a time, in order. Runs until the server stops.
boost::asio::awaitable<void> response_processor(ServerState& state, ServerLimits limits);

}  // namespace tavlo
