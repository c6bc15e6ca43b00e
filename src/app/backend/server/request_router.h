#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/message_generator.hpp>

#include <string_view>

#include "app/backend/server/server_settings.h"
#include "app/backend/server/tls_stream.h"

namespace tavlo {

class ServerState;

// The path of a request target, without its query.
std::string_view target_path(std::string_view target);

// Whether a target is the upload route, whose body may be as large as the upload limit.
bool is_upload_target(std::string_view target);

// Answers one plain HTTP request (the WebSocket upgrade is handled before this): picks the
// handler by method and path, and answers 404, 405 or 422 for requests no handler takes.
boost::asio::awaitable<boost::beast::http::message_generator> handle_request(
    ServerState& state, const ServerLimits& limits, const HttpRequest& request,
    boost::asio::steady_timer& slide_deadline);

}  // namespace tavlo
