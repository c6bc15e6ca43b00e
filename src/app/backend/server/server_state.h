#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/backend/server/shared_queues.h"
#include "app/backend/server/web_directories.h"

namespace tavlo {

class WPSWorker;
class WebSocketSession;

// The server's one shared state object, made at program start and passed to everything
// that serves phones. Apart from the queues (which are thread-safe) it is touched only on
// the server thread, so it holds no lock.
class ServerState {
  public:
    using LineSink = std::function<void(std::string_view)>;

    // Fixes the directories and decides whether /static is served; prints the warning line
    // when the static directory is missing.
    ServerState(SharedQueues& queues, WPSWorker& wps_worker, WebDirectories directories);
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    SharedQueues& queues() { return queues_; }
    CommandQueue& cmd_queue() { return queues_.cmd_queue; }
    GuiQueue& gui_queue() { return queues_.gui_queue; }
    ResponseQueue& response_queue() { return queues_.response_queue; }
    WPSWorker& wps_worker() { return wps_worker_; }

    const WebDirectories& directories() const { return directories_; }
    // Whether /static was mounted at set-up; a directory made later is not served.
    bool static_mounted() const { return static_mounted_; }
    // The static directory with links resolved, for the containment check of each request.
    const std::filesystem::path& static_root() const { return static_root_; }

    // GLOBAL_PPT_TITLE: "Tavlo" until a broadcast record brings a title.
    const std::string& global_ppt_title() const { return global_ppt_title_; }
    void set_global_ppt_title(std::string title) { global_ppt_title_ = std::move(title); }

    // Open WebSocket connections in the order they opened: the targets of a broadcast.
    std::vector<std::shared_ptr<WebSocketSession>>& active_connections() {
        return active_connections_;
    }
    void add_connection(std::shared_ptr<WebSocketSession> session);
    // Removes the connection if it is still listed.
    void remove_connection(const WebSocketSession* session);

    // Connection handlers that have not run their end steps yet. A connection dropped from
    // active_connections by a failed send still counts until its handler ends.
    int open_sessions() const { return open_sessions_; }
    void session_opened() { ++open_sessions_; }
    void session_closed() { --open_sessions_; }

    // Starts the worker thread; tests replace this to inspect cmd_queue themselves.
    void start_worker();
    void set_worker_starter(std::function<void()> starter) { worker_starter_ = std::move(starter); }

    // Every console line of the server goes through here (standard output by default).
    void print_line(std::string_view line) const;
    void set_line_sink(LineSink sink) { line_sink_ = std::move(sink); }

    // Set once the server is asked to exit: loops end instead of waiting again.
    bool stopping() const { return stopping_; }
    void set_stopping() { stopping_ = true; }

    // How many JSON texts broadcasts have built (one per record, whatever the phone count).
    std::uint64_t broadcast_texts_built() const { return broadcast_texts_built_; }
    void count_broadcast_text() { ++broadcast_texts_built_; }

  private:
    SharedQueues& queues_;
    WPSWorker& wps_worker_;
    WebDirectories directories_;
    bool static_mounted_ = false;
    std::filesystem::path static_root_;
    std::string global_ppt_title_ = "Tavlo";
    std::vector<std::shared_ptr<WebSocketSession>> active_connections_;
    int open_sessions_ = 0;
    std::function<void()> worker_starter_;
    LineSink line_sink_;
    bool stopping_ = false;
    std::uint64_t broadcast_texts_built_ = 0;
};

}  // namespace tavlo
