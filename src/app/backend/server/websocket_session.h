#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "app/backend/server/server_settings.h"
#include "app/backend/server/tls_stream.h"

namespace tavlo {

class ServerState;

// One phone's WebSocket. Its handler reads and routes the phone's frames; broadcasts write
// to it through `send`, one write at a time. Lives on the server thread only.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
  public:
    WebSocketSession(TlsStream stream, ServerState& state, const ServerLimits& limits);

    // Completes the upgrade, joins active_connections, asks the worker for a fresh preview,
    // serves the phone until the connection ends, then runs the end-of-connection steps.
    boost::asio::awaitable<void> run(UpgradeRequest upgrade_request);

    // Sends one JSON text in one text frame. False when the send fails, when another send is
    // still in flight, or when it takes longer than timeout; then the connection is cut,
    // since a half-written frame leaves the stream unusable.
    boost::asio::awaitable<bool> send(std::shared_ptr<const std::string> text,
                                      std::chrono::milliseconds timeout);

    // The server is exiting: cut the connection; the end steps run without an error line.
    void stop();

  private:
    boost::asio::awaitable<boost::system::error_code> receive_loop();
    void end_connection(const boost::system::error_code& reason, const std::string& failure);
    void abort_connection();

    WebSocketStream ws_;
    ServerState& state_;
    ServerLimits limits_;
    bool write_in_flight_ = false;
    bool stopped_by_server_ = false;
    bool aborted_ = false;
    bool ended_ = false;
};

}  // namespace tavlo
