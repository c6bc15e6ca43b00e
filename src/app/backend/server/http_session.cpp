#include "app/backend/server/http_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "app/backend/server/http_responses.h"
#include "app/backend/server/request_router.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/websocket_session.h"

namespace tavlo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// Requests other than uploads carry no body worth more than this.
constexpr std::size_t kSmallBodyLimitBytes = 1024 * 1024;
// A peer that does not answer the TLS close within this is simply cut off.
constexpr std::chrono::seconds kShutdownTimeout{2};

bool is_parse_error(const error_code& error) {
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message &&
           error != http::error::need_more && error != http::error::need_buffer;
}

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, asio::ssl::context& tls, ServerState& state,
                         const ServerLimits& limits)
    : stream_(beast::tcp_stream(std::move(socket)), tls),
      state_(state),
      limits_(limits),
      slide_deadline_(stream_.get_executor()) {}

asio::awaitable<void> HttpSession::run() {
    auto self = shared_from_this();
    // The handshake and the first request's headers share one time budget, so a client that
    // trickles bytes is cut off after the header timeout.
    beast::get_lowest_layer(stream_).expires_after(limits_.header_timeout);
    auto [handshake_error] = co_await stream_.async_handshake(asio::as_tuple(asio::use_awaitable));
    if (handshake_error) {
        // Plain HTTP or garbage on the TLS port: nothing to answer in.
        beast::get_lowest_layer(stream_).close();
        co_return;
    }
    co_await serve_requests();
}

asio::awaitable<void> HttpSession::serve_requests() {
    for (;;) {
        http::request_parser<http::empty_body> header_parser;
        // The limit is chosen per route once the target is known.
        header_parser.body_limit(boost::none);
        beast::get_lowest_layer(stream_).expires_after(limits_.header_timeout);
        auto [header_error, header_bytes] = co_await http::async_read_header(
            stream_, buffer_, header_parser, asio::as_tuple(asio::use_awaitable));
        if (header_error == http::error::header_limit) {
            co_await reject(text_response({11, false},
                                          http::status::request_header_fields_too_large,
                                          "Request header fields too large"));
            co_return;
        }
        if (is_parse_error(header_error)) {
            co_await reject(text_response({11, false}, http::status::bad_request, "Bad request"));
            co_return;
        }
        if (header_error || stopped_) {
            co_return co_await close();
        }

        const auto& header = header_parser.get();
        if (beast::websocket::is_upgrade(header) && target_path(header.target()) == "/ws") {
            // An idle phone should cost as little as possible: the request buffer is done with.
            buffer_.clear();
            buffer_.shrink_to_fit();
            websocket_ = std::make_shared<WebSocketSession>(std::move(stream_), state_, limits_);
            co_await websocket_->run(header_parser.release());
            co_return;
        }

        const bool upload = is_upload_target(header.target());
        const std::size_t body_limit =
            upload ? limits_.upload_body_limit_bytes : kSmallBodyLimitBytes;
        const ResponseContext refusal{header.version(), false};
        if (header_parser.content_length().value_or(0) > body_limit) {
            co_await reject(detail_response(
                refusal, http::status::payload_too_large,
                "Request body too large: at most " + std::to_string(body_limit) + " bytes"));
            co_return;
        }

        http::request_parser<http::string_body> parser(std::move(header_parser));
        parser.body_limit(body_limit);
        // Only the headers have a time limit; a phone photo may take long on a weak network.
        beast::get_lowest_layer(stream_).expires_never();
        auto [body_error, body_bytes] = co_await http::async_read(
            stream_, buffer_, parser, asio::as_tuple(asio::use_awaitable));
        if (body_error == http::error::body_limit) {
            co_await reject(detail_response(
                refusal, http::status::payload_too_large,
                "Request body too large: at most " + std::to_string(body_limit) + " bytes"));
            co_return;
        }
        if (is_parse_error(body_error)) {
            co_await reject(
                detail_response(refusal, http::status::bad_request, "Malformed request body"));
            co_return;
        }
        if (body_error || stopped_) {
            co_return co_await close();
        }

        HttpRequest request = parser.release();
        http::message_generator response =
            co_await handle_request(state_, limits_, request, slide_deadline_);
        if (stopped_) {
            co_return;
        }
        const bool keep_alive = response.keep_alive();
        auto [write_error, written] = co_await beast::async_write(
            stream_, std::move(response), asio::as_tuple(asio::use_awaitable));
        if (write_error || !keep_alive) {
            co_return co_await close();
        }
    }
}

asio::awaitable<void> HttpSession::reject(http::message_generator response) {
    beast::get_lowest_layer(stream_).expires_after(kShutdownTimeout);
    auto [write_error, written] = co_await beast::async_write(stream_, std::move(response),
                                                              asio::as_tuple(asio::use_awaitable));
    // The client may still be sending what was refused. Closing with unread bytes would reset
    // the connection and could destroy the answer before the client reads it, so the rest is
    // read and discarded for a short while first.
    if (!write_error && !stopped_) {
        beast::get_lowest_layer(stream_).expires_after(kShutdownTimeout);
        std::array<char, 16 * 1024> discarded{};
        for (;;) {
            auto [read_error, bytes] = co_await stream_.async_read_some(
                asio::buffer(discarded), asio::as_tuple(asio::use_awaitable));
            if (read_error) {
                break;
            }
        }
    }
    beast::get_lowest_layer(stream_).close();
}

asio::awaitable<void> HttpSession::close() {
    if (!stopped_) {
        beast::get_lowest_layer(stream_).expires_after(kShutdownTimeout);
        co_await stream_.async_shutdown(asio::as_tuple(asio::use_awaitable));
    }
    beast::get_lowest_layer(stream_).close();
}

void HttpSession::stop() {
    stopped_ = true;
    slide_deadline_.cancel();
    if (websocket_) {
        websocket_->stop();
    } else {
        beast::get_lowest_layer(stream_).close();
    }
}

}  // namespace tavlo
