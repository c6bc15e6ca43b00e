#pragma once

#include <QThread>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/backend/server/server_settings.h"

namespace tavlo {

class ServerState;

// The thread that hosts the HTTPS and WebSocket server: it sends the console into the debug
// log, makes sure of the certificate files and runs the server until stop() asks it to exit.
// A failure ends the thread; the rest of the program goes on without a server.
class ServerThread : public QThread {
    Q_OBJECT

  public:
    // What the thread runs: the HTTPS server in the program, a stand-in in some tests.
    class HostedServer {
      public:
        virtual ~HostedServer() = default;
        // Blocks until the server has exited; throws when it cannot start or fails.
        virtual void run() = 0;
        // Safe from any thread, also before run().
        virtual void request_exit() = 0;
    };
    using ServerFactory =
        std::function<std::unique_ptr<HostedServer>(ServerState&, const ServerSettings&)>;

    static constexpr int stop_timeout_ms = 2000;

    explicit ServerThread(ServerState& state, QObject* parent = nullptr,
                          unsigned short port = 8000);
    ~ServerThread() override;

    // From the GUI thread: asks the server to exit and waits for the thread at most
    // stop_timeout_ms. Returns at once when the server has not been built yet.
    void stop();

    // Test seams. Tests keep the console where it is, choose the base directory, build a
    // stand-in server and shorten the wait of stop().
    void set_console_redirect(bool enabled) { console_redirect_ = enabled; }
    void set_base_directory(std::filesystem::path directory) {
        base_directory_ = std::move(directory);
    }
    void set_server_factory(ServerFactory factory) { server_factory_ = std::move(factory); }
    void set_stop_timeout_ms(int timeout_ms) { stop_wait_ms_ = timeout_ms; }

  protected:
    void run() override;

  private:
    void redirect_console();
    std::filesystem::path base_directory() const;
    void serve();
    void report_failure(const std::exception& failure);

    ServerState& state_;
    unsigned short port_;
    bool console_redirect_ = true;
    std::optional<std::filesystem::path> base_directory_;
    ServerFactory server_factory_;
    int stop_wait_ms_ = stop_timeout_ms;

    // Set on this thread by run(), read by stop() on the GUI thread.
    std::mutex server_mutex_;
    std::unique_ptr<HostedServer> server;
};

}  // namespace tavlo
