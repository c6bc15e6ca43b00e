/*
 * Runs the HTTPS server on a single io_context. run checks and loads the certificate and key,
 * binds the listener, starts the accept coroutine and then blocks inside io_context::run. Each
 * accepted socket becomes an HttpSession served by its own detached coroutine, and the server
 * keeps only weak pointers so it can stop sessions without keeping them alive. request_exit posts
 * close_everything onto the loop, which marks the shared state as stopping, closes the acceptor,
 * stops live sessions, then waits for the counted coroutines before stopping the loop.
 */
#include "app/backend/server/https_server.h"

#include <openssl/ssl.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/backend/server/http_session.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/startup_event.h"

namespace tavlo {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// When accept fails for lack of descriptors, wait a little instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetryPause{50};
// Exit polls the running-task count at this interval instead of being signalled by each ending
// task.
constexpr std::chrono::milliseconds kExitPollInterval{5};

// Keeps count of the coroutines that must end before an exiting server stops its loop.
class TaskGuard {
  public:
    // The count rises on construction and falls on destruction, so a coroutine that returns early
    // or throws still leaves it right; it is only touched by coroutines on the loop's one thread,
    // hence a plain int.
    explicit TaskGuard(int& count) : count_(count) { ++count_; }
    ~TaskGuard() { --count_; }
    // Copies are forbidden because each copy's destructor would decrement the count again.
    TaskGuard(const TaskGuard&) = delete;
    TaskGuard& operator=(const TaskGuard&) = delete;

  private:
    int& count_;
};

}  // namespace

HttpsServer::HttpsServer(ServerState& state, ServerSettings settings)
    : state_(state),
      settings_(std::move(settings)),
      tls_(asio::ssl::context::tls_server),
      acceptor_(io_context_) {}

HttpsServer::~HttpsServer() = default;

void HttpsServer::run() {
    // An exit requested later than this check still takes effect, because close_everything is
    // posted and runs as soon as the loop starts.
    if (exit_requested_) {
        return;
    }
    load_tls_files();
    listen();
    asio::co_spawn(io_context_, accept_loop(), asio::detached);
    // The port given to the start hook is read back from the acceptor, so it is the real one even
    // when the settings ask for port 0.
    startup_event(state_, io_context_.get_executor(), bound_port(), settings_.limits);
    io_context_.run();
}

void HttpsServer::request_exit() {
    exit_requested_ = true;
    // Posting keeps every use of the acceptor and the sessions on the loop's thread, since this
    // may be called from any thread.
    asio::post(io_context_, [this] { close_everything(); });
}

void HttpsServer::load_tls_files() {
    // Both paths are checked before OpenSSL sees them, so a missing file is reported by name.
    for (const auto& [what, path] :
         {std::pair{"certificate", settings_.cert_path}, std::pair{"key", settings_.key_path}}) {
        if (!std::filesystem::is_regular_file(path)) {
            throw std::runtime_error(std::string("TLS ") + what +
                                     " file not found: " + path.string());
        }
    }
    // Handshakes offering only versions older than TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
    // Idle phones hold no TLS buffers.
    SSL_CTX_set_mode(tls_.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    // single_dh_use makes a fresh key for each ephemeral Diffie-Hellman exchange.
    tls_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::single_dh_use);
    error_code error;
    // The chain variant also loads intermediate certificates that follow the leaf in the same
    // file.
    tls_.use_certificate_chain_file(settings_.cert_path.string(), error);
    if (error) {
        throw std::runtime_error("Cannot load TLS certificate " + settings_.cert_path.string() +
                                 ": " + error.message());
    }
    tls_.use_private_key_file(settings_.key_path.string(), asio::ssl::context::pem, error);
    if (error) {
        throw std::runtime_error("Cannot load TLS key " + settings_.key_path.string() + ": " +
                                 error.message());
    }
}

void HttpsServer::listen() {
    const std::string where = settings_.host + ":" + std::to_string(settings_.port);
    error_code error;
    // make_address does no name lookup, so the host must be a literal IP address; a host name
    // fails here.
    const asio::ip::address address = asio::ip::make_address(settings_.host, error);
    if (error) {
        throw std::runtime_error("Cannot listen on " + where + ": " + error.message());
    }
    const asio::ip::tcp::endpoint endpoint(address, settings_.port);
    // The chain stops at the first step that fails, leaving error holding that step's code.
    // reuse_address lets a restarted server bind while old connections linger in TIME_WAIT.
    if (acceptor_.open(endpoint.protocol(), error) ||
        acceptor_.set_option(asio::socket_base::reuse_address(true), error) ||
        acceptor_.bind(endpoint, error) ||
        acceptor_.listen(asio::socket_base::max_listen_connections, error)) {
        throw std::runtime_error("Cannot listen on " + where + ": " + error.message());
    }
    bound_port_ = acceptor_.local_endpoint().port();
}

asio::awaitable<void> HttpsServer::accept_loop() {
    TaskGuard guard(running_tasks_);
    asio::steady_timer retry_pause(io_context_);
    // stopping is checked again after each accept, because close_everything can set it while an
    // accept is pending.
    while (!state_.stopping()) {
        auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        // operation_aborted is what the pending accept gets when close_everything closes the
        // acceptor.
        if (state_.stopping() || error == asio::error::operation_aborted) {
            co_return;
        }
        // Other accept errors, such as a full descriptor table, pause and retry instead of ending
        // the loop.
        if (error) {
            retry_pause.expires_after(kAcceptRetryPause);
            co_await retry_pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        // Expired entries are pruned on each accept, so the list holds little beyond live
        // sessions.
        sessions_.remove_if(
            [](const std::weak_ptr<HttpSession>& session) { return session.expired(); });
        auto session =
            std::make_shared<HttpSession>(std::move(socket), tls_, state_, settings_.limits);
        sessions_.push_back(session);
        // The shared_ptr moved into serve keeps the session alive for its whole run; sessions_
        // only observes it.
        asio::co_spawn(io_context_, serve(std::move(session)), asio::detached);
    }
}

asio::awaitable<void> HttpsServer::serve(std::shared_ptr<HttpSession> session) {
    TaskGuard guard(running_tasks_);
    // An exception from one connection is logged and ends only that connection's coroutine.
    try {
        co_await session->run();
    } catch (const std::exception& error) {
        state_.print_line(std::string("Connection error: ") + error.what());
    }
}

void HttpsServer::close_everything() {
    state_.set_stopping();
    error_code ignored;
    // A failure to close is ignored; the exit proceeds either way.
    acceptor_.close(ignored);
    for (const auto& weak : sessions_) {
        // Sessions that have already ended are skipped, and lock keeps a live one alive while stop
        // runs.
        if (auto session = weak.lock()) {
            session->stop();
        }
    }
    // The wait runs as its own coroutine so that this handler returns and the sessions' coroutines
    // can wind down on the same thread.
    asio::co_spawn(io_context_, stop_when_idle(), asio::detached);
}

asio::awaitable<void> HttpsServer::stop_when_idle() {
    // Connections end their handlers (and the last one its end steps) within a few turns of
    // the loop; one that does not is abandoned after the grace period.
    asio::steady_timer poll(io_context_);
    // With an exit grace of 2 s, for example, the loop below polls up to about 400 times at 5 ms
    // before giving up.
    const auto give_up = std::chrono::steady_clock::now() + settings_.limits.exit_grace;
    while (running_tasks_ > 0 && std::chrono::steady_clock::now() < give_up) {
        poll.expires_after(kExitPollInterval);
        co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    // Stopping the loop makes run() return even if some counted tasks have not ended.
    io_context_.stop();
}

}  // namespace tavlo
