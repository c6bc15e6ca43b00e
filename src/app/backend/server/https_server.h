#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <list>
#include <memory>
#include <optional>

#include "app/backend/server/server_settings.h"

namespace tavlo {

class ServerState;
class HttpSession;

// The HTTPS and secure WebSocket server: one io_context on the thread that calls run(), TLS
// from the certificate and key files, every route of the phone page.
class HttpsServer {
  public:
    HttpsServer(ServerState& state, ServerSettings settings);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Blocks the calling thread: loads the TLS files, listens, runs the start hook once and
    // serves until request_exit. Throws std::runtime_error when the server cannot start
    // (missing or bad certificate files, address taken).
    void run();

    // Safe from any thread, before or during run(): closes the listener and every connection;
    // run() returns soon after.
    void request_exit();

    // The port listened on once run() has bound it (useful when settings.port is 0).
    unsigned short bound_port() const { return bound_port_.load(); }

  private:
    void load_tls_files();
    void listen();
    boost::asio::awaitable<void> accept_loop();
    boost::asio::awaitable<void> serve(std::shared_ptr<HttpSession> session);
    void close_everything();
    boost::asio::awaitable<void> stop_when_idle();

    // Declared first so that it is destroyed last, after every object that uses it.
    boost::asio::io_context io_context_{1};
    ServerState& state_;
    ServerSettings settings_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::list<std::weak_ptr<HttpSession>> sessions_;
    int running_tasks_ = 0;
    std::atomic<bool> exit_requested_{false};
    std::atomic<unsigned short> bound_port_{0};
};

}  // namespace tavlo
