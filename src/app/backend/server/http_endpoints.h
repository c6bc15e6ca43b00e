#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/message_generator.hpp>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "app/backend/server/tls_stream.h"

namespace tavlo {

class ServerState;

// The handlers behind the routes. They read the request, put records on the queues and
// answer; the worker and the GUI thread do the work.

// GET /: the page template rendered with `title` (HTML-escaped), `static_base` ("/static")
// and the section lambda `static_url` ({{#static_url}}app.js{{/static_url}} → /static/app.js).
boost::beast::http::message_generator get(ServerState& state, const HttpRequest& request);

// GET /api/title: {"title": GLOBAL_PPT_TITLE}.
boost::beast::http::message_generator get_title(ServerState& state, const HttpRequest& request);

// GET /api/slides/{index}: asks the worker for the picture and waits for it without blocking
// the loop, at most `timeout` (then 504). `deadline` is the caller's timer, so that a server
// exit can cut the wait short by cancelling it.
boost::asio::awaitable<boost::beast::http::message_generator> get_slide_image(
    ServerState& state, const HttpRequest& request, std::int64_t index,
    boost::asio::steady_timer& deadline, std::chrono::milliseconds timeout);

// POST /api/upload: the form field "file" goes to the GUI thread as an "image_upload" event.
boost::beast::http::message_generator upload_image(ServerState& state, const HttpRequest& request);

// GET or HEAD below /static: the file, if it lies below the static directory.
boost::beast::http::message_generator serve_static(ServerState& state, const HttpRequest& request,
                                                   std::string_view path_below_static);

}  // namespace tavlo
