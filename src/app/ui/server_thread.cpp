/*
 * Hosts the HTTPS server on its own QThread. run() executes on the new thread: it redirects the
 * console, makes sure the certificate files exist, builds the server through the factory,
 * publishes it under server_mutex_ and then blocks inside the server's run(). stop() and the
 * destructor run on other threads and take the same mutex to ask that server to exit. Any
 * exception ends run() through report_failure(), which logs it, writes server_error.log and prints
 * a console line.
 */
#include "app/ui/server_thread.h"

#include <QDeadlineTimer>

#include <fstream>
#include <stdexcept>
#include <string>

#include "app/backend/server/debug_log.h"
#include "app/backend/server/https_server.h"
#include "app/backend/services/cert_utils.h"
#include "app/backend/services/console_line.h"
#include "app/ui/console_redirect.h"
#include "app/ui/resource_paths.h"

namespace tavlo {
namespace {

class HostedHttpsServer : public ServerThread::HostedServer {
  public:
    HostedHttpsServer(ServerState& state, const ServerSettings& settings)
        : server_(state, settings) {}
    void run() override { server_.run(); }
    void request_exit() override { server_.request_exit(); }

  private:
    HttpsServer server_;
};

std::unique_ptr<ServerThread::HostedServer> make_https_server(ServerState& state,
                                                              const ServerSettings& settings) {
    return std::make_unique<HostedHttpsServer>(state, settings);
}

}  // namespace

ServerThread::ServerThread(ServerState& state, QObject* parent, unsigned short port)
    : QThread(parent), state_(state), port_(port), server_factory_(make_https_server) {}

// Without this, destroying a thread that is still running would abort the process. Here the server
// is asked to exit and the thread is waited for with no limit.
ServerThread::~ServerThread() {
    // Destroying a running QThread aborts the process; the quit sequence never does, but an
    // owner that forgets stop() gets a server that is asked to exit and waited for instead.
    if (isRunning()) {
        {
            std::lock_guard lock(server_mutex_);
            if (server) {
                server->request_exit();
            }
        }
        wait();
    }
}

void ServerThread::run() {
    try {
        debug_log::info("ServerThread starting...");
        if (console_redirect_) {
            redirect_console();
        }

        const std::filesystem::path base = base_directory();
        const std::filesystem::path cert_path = base / "cert.pem";
        const std::filesystem::path key_path = base / "key.pem";
        debug_log::info("Using cert path: " + cert_path.string());
        debug_log::info("Using key path: " + key_path.string());

        // std::filesystem::exists can itself throw; the outer catch then reports that as the
        // thread's failure.
        if (!std::filesystem::exists(cert_path) || !std::filesystem::exists(key_path)) {
            debug_log::error("Certificate files not found! Attempting to regenerate...");
            try {
                generate_self_signed_cert(cert_path, key_path);
            } catch (const std::exception& failure) {
                // The server's own start then fails on the missing files and reports it.
                debug_log::error(std::string("Failed to regenerate certs: ") + failure.what());
            }
        }

        ServerSettings settings;
        settings.host = "0.0.0.0";
        settings.port = port_;
        settings.cert_path = cert_path;
        settings.key_path = key_path;
        std::unique_ptr<HostedServer> built = server_factory_(state_, settings);
        // Taken before the pointer moves into `server`, which keeps the object alive. This lets
        // run() call into it without holding the mutex, so stop() can lock it while the server
        // blocks.
        HostedServer& running = *built;
        {
            std::lock_guard lock(server_mutex_);
            server = std::move(built);
        }

        debug_log::info("Starting HTTP server on https://" + settings.host + ":" +
                        std::to_string(settings.port) + "...");
        running.run();
    } catch (const std::exception& failure) {
        report_failure(failure);
    } catch (...) {
        // Exceptions that do not derive from std::exception still reach the log, under a fixed
        // message.
        report_failure(std::runtime_error("unknown failure"));
    }
}

// If the server is not yet published, this returns without waiting, even though the thread may
// already be running.
void ServerThread::stop() {
    {
        std::lock_guard lock(server_mutex_);
        if (!server) {
            return;
        }
        server->request_exit();
    }
    // The wait happens after the lock is released. On timeout the thread keeps running and stop()
    // only logs.
    if (!wait(QDeadlineTimer(stop_wait_ms_))) {
        debug_log::warning("Server thread did not stop in time.");
    }
}

// If redirection fails, standard streams that have nowhere to go are attached to the null device.
void ServerThread::redirect_console() {
    try {
        console_redirect::redirect_to(debug_log::current_path());
    } catch (const std::exception& failure) {
        debug_log::error(std::string("Failed to redirect stdout/stderr: ") + failure.what());
        console_redirect::attach_missing_streams_to_null_device();
    }
}

// A directory set by a test takes precedence over the one resources would report.
std::filesystem::path ServerThread::base_directory() const {
    return base_directory_ ? *base_directory_ : resources::base_directory();
}

void ServerThread::report_failure(const std::exception& failure) {
    const std::string report = debug_log::failure_report(failure);
    debug_log::error("Server thread error: " + report);

    // The working directory, not the base directory: it is where a user who started the
    // program from a shell looks.
    std::ofstream error_file("server_error.log", std::ios::binary | std::ios::trunc);
    error_file << report << '\n';
    error_file.close();
    // Checked after close(), so a failed open, write or flush is each logged.
    if (!error_file) {
        debug_log::error("Failed to write server_error.log");
    }

    print_console_line(std::string("Server error: ") + failure.what());
}

}  // namespace tavlo
