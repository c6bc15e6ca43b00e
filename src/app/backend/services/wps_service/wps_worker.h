#pragma once

#include "app/backend/server/shared_queues.h"
#include "app/backend/services/automation/automation.h"
#include "app/backend/services/wps_service/worker_clock.h"

#include <boost/json/value.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tavlo {

// The one thread that talks to the presentation application. It carries out commands
// one at a time and, between them, checks the connection and notices slide changes
// made on the PC. Every automation object lives and dies on this thread.
class WPSWorker {
  public:
    using ResponseCallback = std::function<void(OutgoingMessage)>;
    using LineSink = std::function<void(std::string_view)>;

    WPSWorker(CommandQueue& command_queue, ResponseCallback response_callback,
              std::shared_ptr<automation::Host> host,
              std::shared_ptr<WorkerClock> clock = std::make_shared<RealWorkerClock>(),
              LineSink print_line = nullptr);
    ~WPSWorker();
    WPSWorker(const WPSWorker&) = delete;
    WPSWorker& operator=(const WPSWorker&) = delete;

    // Starts the thread, which runs `run`. Called once.
    void start();
    // For tests and orderly shutdown: waits for a started thread to end.
    void join();
    // The thread body; tests may call it directly on their own thread.
    void run();
    // Deletes temp_dir with everything in it, ignoring every error.
    void cleanup();

    // Connection and repair.
    void connect_wps();
    void check_connection();
    bool is_process_running();
    void repair_environment();

    // Preview and slide pictures.
    void send_preview();
    // `future` may be null: a phone's own "get_slide_image" carries none, and settling
    // then fails like settling a future twice.
    void handle_get_slide_image(std::int64_t index, SlideImageFuture* future);

    // Navigation and sync.
    void next_slide();
    void prev_slide();
    // The index is handed on as the phone sent it; the application judges it.
    void goto_slide(const boost::json::value& index);
    void start_show();
    void end_show();
    void sync_slide_state();

    const std::filesystem::path& temp_dir() const { return temp_dir_; }
    const std::string& app_type() const { return app_type_; }
    bool has_application() const { return ppt_app_ != nullptr; }
    bool has_presentation() const { return presentation_ != nullptr; }
    std::int64_t last_index() const { return last_index_; }
    std::int64_t last_count() const { return last_count_; }
    bool last_playing_state() const { return last_playing_state_; }
    bool running() const { return running_; }

  private:
    void dispatch(const WorkerCommand& command);
    bool search_application(std::string_view found_prefix);
    void report(OutgoingMessage message);
    void print(std::string_view line);
    void print_error(std::string_view prefix, const std::exception& error);

    struct CurrentSlide {
        std::int64_t number = 1;
        bool playing = false;
    };
    // Reads the show position, else the editing selection; nullopt when neither reads.
    std::optional<CurrentSlide> read_current_slide();
    std::int64_t read_selected_slide();
    automation::ObjectPtr slide_show_view();
    automation::ObjectPtr slide(const automation::Value& number);
    void settle_result(SlideImageFuture* future, std::string jpeg_bytes);
    void settle_error(SlideImageFuture* future, std::string text);
    std::int64_t slide_count();
    std::string presentation_title();

    CommandQueue& command_queue_;
    ResponseCallback response_callback_;
    std::atomic<bool> running_{true};
    automation::ObjectPtr ppt_app_;
    std::string app_type_ = "Unknown";
    automation::ObjectPtr presentation_;
    std::filesystem::path temp_dir_;
    std::int64_t last_index_ = 0;
    std::int64_t last_count_ = 0;
    bool last_playing_state_ = false;

    std::shared_ptr<automation::Host> host_;
    std::shared_ptr<WorkerClock> clock_;
    LineSink print_line_;
    std::thread thread_;
};

}  // namespace tavlo
