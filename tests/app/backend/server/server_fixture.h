#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/backend/server/https_server.h"
#include "app/backend/server/server_settings.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/shared_queues.h"
#include "app/backend/services/wps_service/wps_worker.h"

namespace tavlo::test {

inline constexpr std::chrono::seconds kEventWait{10};

struct ServerFixtureOptions {
    // Short enough that no test waits long; each test that is about a limit sets its own.
    ServerLimits limits = [] {
        ServerLimits limits;
        limits.header_timeout = std::chrono::seconds(10);
        limits.slide_image_timeout = std::chrono::seconds(10);
        limits.broadcast_send_timeout = std::chrono::seconds(10);
        limits.upload_body_limit_bytes = 1024 * 1024;
        limits.websocket_message_limit_bytes = 64 * 1024;
        return limits;
    }();
    bool with_static_dir = true;
    std::string page_template =
        "<title>{{title}}</title><link href=\"{{static_base}}/app.css\">"
        "<script src=\"{{#static_url}}js/app.js{{/static_url}}\"></script>";
};

// The real server on a free loopback port, on its own thread, with a worker that is built
// but never started: the test itself plays the worker through cmd_queue and response_queue.
class RunningServer {
  public:
    explicit RunningServer(ServerFixtureOptions options = {});
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    unsigned short port() const { return port_; }
    SharedQueues& queues() { return queues_; }
    const std::filesystem::path& root() const { return root_; }
    const WebDirectories& directories() const { return directories_; }
    // Only safe to read once stop() has returned.
    ServerState& state() { return *state_; }

    // Asks the server to exit and waits for run() to return. Idempotent.
    void stop();

    // Console lines the server printed so far.
    std::vector<std::string> lines() const;
    // Waits until the server has printed `line` `count` times in total.
    bool wait_for_line(const std::string& line, int count = 1,
                       std::chrono::milliseconds timeout = kEventWait) const;
    int worker_starts() const;

    std::optional<GuiEvent> take_gui_event(std::chrono::milliseconds timeout = kEventWait);
    std::optional<WorkerCommand> take_command(std::chrono::milliseconds timeout = kEventWait);

  private:
    std::filesystem::path root_;
    WebDirectories directories_;
    SharedQueues queues_;
    std::unique_ptr<WPSWorker> worker_;
    std::unique_ptr<ServerState> state_;
    std::unique_ptr<HttpsServer> server_;
    std::thread thread_;
    unsigned short port_ = 0;
    std::string failure_;
    std::atomic<bool> finished_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable line_printed_;
    std::vector<std::string> lines_;
    int worker_starts_ = 0;
};

// Polls `done` until it holds or the timeout passes; for effects with no event to wait on.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kEventWait);

}  // namespace tavlo::test
