#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message_generator.hpp>

#include <memory>

#include "app/backend/server/server_settings.h"
#include "app/backend/server/tls_stream.h"

namespace tavlo {

class ServerState;
class WebSocketSession;

// One TLS connection from a phone: the handshake, then HTTP requests one after another,
// until the connection closes or becomes a WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                ServerState& state, const ServerLimits& limits);

    boost::asio::awaitable<void> run();

    // The server is exiting: cut the connection and any wait for the worker.
    void stop();

  private:
    boost::asio::awaitable<void> serve_requests();
    boost::asio::awaitable<void> reject(boost::beast::http::message_generator response);
    boost::asio::awaitable<void> close();

    TlsStream stream_;
    ServerState& state_;
    ServerLimits limits_;
    boost::beast::flat_buffer buffer_;
    boost::asio::steady_timer slide_deadline_;
    std::shared_ptr<WebSocketSession> websocket_;
    bool stopped_ = false;
};

}  // namespace tavlo
