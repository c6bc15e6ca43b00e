#include "app/backend/server/websocket_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>

#include <string_view>
#include <utility>

#include "app/backend/server/client_message_router.h"
#include "app/backend/server/server_state.h"

namespace tavlo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// A buffer that grew for a large live frame is given back, so idle phones stay small.
constexpr std::size_t kKeptReadBufferBytes = 64 * 1024;

// Endings that mean the phone closed or went away, as opposed to a fault worth a log line.
// Browsers often skip the TLS close, so a truncated stream between messages is normal.
bool peer_went_away(const error_code& error) {
    return error == websocket::error::closed || error == asio::error::eof ||
           error == asio::ssl::error::stream_truncated || error == asio::error::connection_reset ||
           error == asio::error::connection_aborted || error == asio::error::broken_pipe ||
           error == asio::error::not_connected || error == asio::error::timed_out ||
           error == asio::error::operation_aborted || error == beast::error::timeout;
}

}  // namespace

WebSocketSession::WebSocketSession(TlsStream stream, ServerState& state, const ServerLimits& limits)
    : ws_(std::move(stream)), state_(state), limits_(limits) {}

asio::awaitable<void> WebSocketSession::run(UpgradeRequest upgrade_request) {
    auto self = shared_from_this();

    // From here the WebSocket's own timers govern the connection.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = limits_.header_timeout;
    timeouts.idle_timeout = limits_.websocket_idle_timeout;
    timeouts.keep_alive_pings = true;  // a phone that vanished stops answering pings
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(beast::http::field::server, "Tavlo");
    }));
    ws_.read_message_max(limits_.websocket_message_limit_bytes);
    // One frame per message: 4 KB fragments would each cost their own TLS record.
    ws_.auto_fragment(false);

    auto [accept_error] =
        co_await ws_.async_accept(upgrade_request, asio::as_tuple(asio::use_awaitable));
    if (accept_error) {
        co_return;
    }
    upgrade_request = {};  // held for the whole connection otherwise

    state_.add_connection(self);
    state_.session_opened();
    state_.cmd_queue().put(WorkerCommand::with_action("get_preview"));

    error_code reason;
    std::string failure;
    try {
        reason = co_await receive_loop();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    end_connection(reason, failure);
}

asio::awaitable<error_code> WebSocketSession::receive_loop() {
    beast::flat_buffer buffer;
    for (;;) {
        auto [error, bytes] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        if (error) {
            co_return error;
        }
        if (buffer.size() > 0) {
            if (ws_.got_binary()) {
                state_.gui_queue().put(
                    GuiEvent::live_frame(beast::buffers_to_string(buffer.data())));
            } else {
                const std::string_view text(static_cast<const char*>(buffer.data().data()),
                                            buffer.size());
                route_client_message(text, state_.queues());
            }
        }
        buffer.consume(buffer.size());
        if (buffer.capacity() > kKeptReadBufferBytes) {
            buffer.shrink_to_fit();
        }
    }
}

void WebSocketSession::end_connection(const error_code& reason, const std::string& failure) {
    ended_ = true;
    if (!stopped_by_server_ && !aborted_) {
        if (!failure.empty()) {
            state_.print_line("WebSocket error: " + failure);
        } else if (reason && !peer_went_away(reason)) {
            state_.print_line("WebSocket error: " + reason.message());
        }
    }
    state_.remove_connection(this);
    state_.session_closed();
    // The last phone is gone only when no handler is left either: a phone dropped by a failed
    // broadcast is still open until its own handler ends, and must not end the show twice.
    if (state_.active_connections().empty() && state_.open_sessions() == 0) {
        state_.print_line("Client disconnected. Closing media windows.");
        state_.gui_queue().put(GuiEvent::of_type("client_disconnected"));
        state_.cmd_queue().put(WorkerCommand::with_action("end_show"));
    }
}

asio::awaitable<bool> WebSocketSession::send(std::shared_ptr<const std::string> text,
                                             std::chrono::milliseconds timeout) {
    if (write_in_flight_ || ended_) {
        co_return false;
    }
    auto self = shared_from_this();
    write_in_flight_ = true;

    asio::steady_timer deadline(ws_.get_executor());
    deadline.expires_after(timeout);
    deadline.async_wait([weak = weak_from_this()](const error_code& error) {
        if (!error) {
            if (auto session = weak.lock()) {
                session->abort_connection();
            }
        }
    });

    ws_.text(true);
    auto [error, bytes] =
        co_await ws_.async_write(asio::buffer(*text), asio::as_tuple(asio::use_awaitable));
    deadline.cancel();
    write_in_flight_ = false;
    co_return !error;
}

void WebSocketSession::abort_connection() {
    aborted_ = true;
    beast::get_lowest_layer(ws_).close();
}

void WebSocketSession::stop() {
    stopped_by_server_ = true;
    beast::get_lowest_layer(ws_).close();
}

}  // namespace tavlo
