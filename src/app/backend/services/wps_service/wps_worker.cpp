/*
 * Runs presentation automation on one worker thread. run() sets up the host and connects to a
 * running WPS or PowerPoint instance, or starts WPS. It then loops, taking queued commands with a
 * 0.1 s timeout while probing the connection every 2 s and polling the slide position every 0.5 s.
 * Commands act through presentation_, and each state change ends in send_preview, which exports
 * the current slide as a JPEG and reports it. last_index_, last_playing_state_ and last_count_
 * hold what was last reported, so polling reports only changes. Slide pictures are cached in a
 * per-worker temporary directory, which is removed after the loop ends.
 */
#include "app/backend/services/wps_service/wps_worker.h"

#include "app/backend/server/slide_image_future.h"
#include "app/backend/services/console_line.h"
#include "app/backend/services/gbk_text.h"
#include "app/backend/services/wps_service/json_to_automation.h"
#include "app/backend/services/wps_service/missing_key_error.h"
#include "app/backend/services/wps_service/slide_file.h"

#include <array>
#include <random>
#include <system_error>

namespace tavlo {

using automation::as_integer;
using automation::as_object;
using automation::as_text;
using automation::ObjectPtr;

namespace {

// The command wait bounds how long one loop pass blocks, so the 2 s and 0.5 s checks stay near
// schedule even when the queue is empty.
constexpr double kCommandWaitSeconds = 0.1;
constexpr double kCheckIntervalSeconds = 2.0;
constexpr double kSyncIntervalSeconds = 0.5;
// Pause after a step or a show exit, before the preview reads the application's position.
constexpr double kStepWaitSeconds = 0.2;
constexpr double kShowStartWaitSeconds = 0.5;
constexpr double kApplicationStartWaitSeconds = 3.0;

// Searched in this order: WPS first, so it wins when both programs run.
constexpr std::array<std::string_view, 3> kProgIds = {"Kwpp.Application", "Wpp.Application",
                                                      "PowerPoint.Application"};
// Used only when no running instance is found. A newly created instance is always reported as WPS.
constexpr std::string_view kCreatedProgId = "Kwpp.Application";

// Each name carries a random 64-bit number. create_directory returns false when the name already
// exists, so a clash just tries another. After 102 failed tries it throws, and other filesystem
// errors throw from create_directory itself.
std::filesystem::path make_unique_temp_dir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto parent = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt) {
        auto candidate = parent / ("tavlo_" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            return candidate;
        }
        if (attempt > 100) {
            throw std::runtime_error("Cannot create a temporary directory in " + parent.string());
        }
    }
}

// An absent key throws MissingKeyError. A present key is returned whatever its value, null
// included.
const boost::json::value& required_key(const boost::json::object& message, std::string_view key) {
    const auto* value = message.if_contains(key);
    if (value == nullptr) {
        throw MissingKeyError(key);
    }
    return *value;
}

}  // namespace

// The temporary directory is made here, so construction fails when it cannot be created. The
// thread runs only after start().
WPSWorker::WPSWorker(CommandQueue& command_queue, ResponseCallback response_callback,
                     std::shared_ptr<automation::Host> host, std::shared_ptr<WorkerClock> clock,
                     LineSink print_line)
    : command_queue_(command_queue),
      response_callback_(std::move(response_callback)),
      temp_dir_(make_unique_temp_dir()),
      host_(std::move(host)),
      clock_(std::move(clock)),
      print_line_(std::move(print_line)) {}

WPSWorker::~WPSWorker() {
    // Only reached in tests and orderly shutdowns; the program itself ends without
    // waiting for this thread.
    if (thread_.joinable()) {
        // Clearing running_ ends the loop the next time it tests the flag, and the join then waits
        // for cleanup.
        running_ = false;
        thread_.join();
    }
}

void WPSWorker::start() {
    // The lambda captures this, so the worker must outlive its thread, which the destructor's join
    // ensures.
    thread_ = std::thread([this] { run(); });
}

// Returns only once the loop has ended, after a "stop" command or running_ being cleared.
void WPSWorker::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WPSWorker::run() {
    try {
        // A failure here ends the thread before any connection attempt.
        host_->initialize_thread();
    } catch (...) {
        return;  // Nothing can be automated on this thread; there is nothing to clean up yet.
    }
    try {
        connect_wps();
        // Both timers start when the connection attempt ends, so the first check and the first
        // sync come a full interval later.
        double last_check_time = clock_->now_seconds();
        double last_sync_time = clock_->now_seconds();
        while (running_) {
            try {
                const double now = clock_->now_seconds();
                // The comparison is strict: after a check at time 0, the next one runs on the
                // first pass after 2.0 s, not at exactly 2.0 s.
                if (now - last_check_time > kCheckIntervalSeconds) {
                    check_connection();
                    last_check_time = now;
                }
                if (now - last_sync_time > kSyncIntervalSeconds) {
                    sync_slide_state();
                    last_sync_time = now;
                }
                // Waits at most 0.1 s. An empty result sends the loop back to the timers.
                auto command = clock_->take_command(command_queue_, kCommandWaitSeconds);
                if (!command) {
                    continue;
                }
                dispatch(*command);
            } catch (const std::exception& error) {
                print_error("Error processing command: ", error);
            } catch (...) {
                print("Error processing command: unknown error");
            }
        }
    } catch (...) {
        // The loop guards itself; whatever else escapes still ends in cleanup below.
    }
    cleanup();
    // Automation objects belong to this thread's set-up: release them before undoing it.
    presentation_.reset();
    ppt_app_.reset();
    host_->uninitialize_thread();
}

void WPSWorker::dispatch(const WorkerCommand& command) {
    const auto& message = command.message;
    // A missing "action" throws MissingKeyError to the loop, while a non-string action is ignored
    // without any output.
    const auto* action_value = required_key(message, "action").if_string();
    if (action_value == nullptr) {
        return;  // Not an action this worker knows.
    }
    const std::string_view action = *action_value;
    if (action == "stop") {
        // Takes effect when the loop next tests running_, after this pass finishes.
        running_ = false;
    } else if (action == "connect") {
        connect_wps();
    } else if (action == "next") {
        next_slide();
    } else if (action == "prev") {
        prev_slide();
    } else if (action == "goto") {
        goto_slide(required_key(message, "index"));
    } else if (action == "start_show") {
        start_show();
    } else if (action == "end_show") {
        end_show();
    } else if (action == "get_preview") {
        send_preview();
    } else if (action == "get_slide_image") {
        // "index" is required before "future" is looked at, so a command lacking both reports
        // 'index'.
        const auto& index = required_key(message, "index");
        // A command with no attached future must still carry a "future" key. With the key present,
        // the null pointer goes on, settling throws runtime_error, and the loop prints it.
        if (command.future == nullptr) {
            required_key(message, "future");
        }
        handle_get_slide_image(whole_number_of(index), command.future.get());
    } else if (action == "repair") {
        repair_environment();
    }
}

void WPSWorker::cleanup() {
    try {
        std::error_code ignored;
        // The error_code overload reports failures through ignored instead of throwing. The catch
        // covers whatever can still throw.
        std::filesystem::remove_all(temp_dir_, ignored);
    } catch (...) {
    }
}

// ---- Connection and repair -------------------------------------------------------------

bool WPSWorker::search_application(std::string_view found_prefix) {
    // ProgIDs are tried in order, and a failing get_active_object moves on to the next one. The
    // first running object found is kept.
    for (const auto prog_id : kProgIds) {
        try {
            ppt_app_ = host_->get_active_object(prog_id);
        } catch (...) {
            continue;
        }
        print(std::string(found_prefix) + std::string(prog_id));
        // Only a ProgID containing "PowerPoint" counts as PowerPoint, so both Kwpp and Wpp report
        // as WPS.
        app_type_ = prog_id.find("PowerPoint") != std::string_view::npos ? "PowerPoint" : "WPS";
        return true;
    }
    return false;
}

void WPSWorker::connect_wps() {
    try {
        // The old object is dropped first, so a failed search leaves ppt_app_ empty rather than
        // holding the previous one.
        ppt_app_.reset();
        if (!search_application("Connected to ")) {
            print("Starting new WPS instance...");
            try {
                ppt_app_ = host_->create_object(kCreatedProgId);
                app_type_ = "WPS";
                // The new instance is made visible, then given 3 s before its presentations are
                // read.
                ppt_app_->put("Visible", true);
                clock_->sleep_seconds(kApplicationStartWaitSeconds);
            } catch (const std::exception& error) {
                print_error("Failed to start WPS: ", error);
                return;
            }
        }
        // Only an application with at least one open presentation sets presentation_, and it takes
        // the active one.
        if (as_integer(as_object(ppt_app_->get("Presentations"))->get("Count")) > 0) {
            presentation_ = as_object(ppt_app_->get("ActivePresentation"));
        }
        if (presentation_) {
            print("Active Presentation: " + as_text(presentation_->get("Name")));
            // A successful connection reports at once rather than waiting for the next sync.
            send_preview();
        }
    } catch (const std::exception& error) {
        print_error("Connection failed: ", error);
    }
}

// Called every 2 s by the loop. It probes the application by reading its Name and searches again
// when the object is gone. It then reports a missing application or presentation, or fetches a
// newly opened presentation.
void WPSWorker::check_connection() {
    if (ppt_app_) {
        try {
            ppt_app_->get("Name");
        } catch (...) {
            print("Lost connection to application");
            ppt_app_.reset();
            presentation_.reset();
            app_type_ = "Unknown";
        }
    }
    if (!ppt_app_) {
        search_application("Reconnected to ");
    }
    if (!ppt_app_) {
        // Checking the process list lets the client tell Office running but unreachable from
        // Office not running at all.
        const char* status = is_process_running() ? "connection_failed" : "no_office_running";
        report(update_message::no_application(status));
        return;
    }
    // While a presentation is held, nothing more is checked or reported.
    if (presentation_) {
        return;
    }
    try {
        if (as_integer(as_object(ppt_app_->get("Presentations"))->get("Count")) > 0) {
            presentation_ = as_object(ppt_app_->get("ActivePresentation"));
            send_preview();
        } else {
            report(update_message::no_presentation_from_check(app_type_));
        }
    } catch (...) {
        // Search again at the next check.
        ppt_app_.reset();
    }
}

bool WPSWorker::is_process_running() {
    try {
        // A command that fails to run or exits non-zero counts as not running.
        const auto result = host_->run_command("tasklist");
        if (result.exit_status != 0) {
            return false;
        }
        // The output is lower-cased first, so "WPP.EXE" also matches "wpp.exe".
        const std::string text = gbk_to_lower_utf8(result.standard_output);
        return text.find("wpp.exe") != std::string::npos ||
               text.find("powerpnt.exe") != std::string::npos;
    } catch (...) {
        return false;
    }
}

void WPSWorker::repair_environment() {
    print("Executing repair: killing Office processes...");
    // The exit status of each taskkill is not checked. Only a thrown failure is caught, and that
    // skips the command.
    for (const char* command :
         {"taskkill /F /IM wpp.exe", "taskkill /F /IM wps.exe", "taskkill /F /IM powerpnt.exe"}) {
        try {
            host_->run_command(command);
        } catch (...) {
            // A command that cannot be run is skipped.
        }
    }
    // State is dropped before check_connection, so it searches afresh and sends a report either
    // way.
    ppt_app_.reset();
    presentation_.reset();
    app_type_ = "Unknown";
    check_connection();
}

// ---- Preview and slide pictures --------------------------------------------------------

void WPSWorker::send_preview() {
    // Without a presentation, the client gets a no-presentation update instead of a preview.
    if (!presentation_) {
        report(update_message::no_presentation_from_preview());
        return;
    }
    try {
        const std::string title = presentation_title();
        // When neither the show position nor the selection can be read, CurrentSlide{} is used,
        // and its number then picks the slide to export.
        const CurrentSlide current = read_current_slide().value_or(CurrentSlide{});
        const auto preview_path = temp_dir_ / "preview.jpg";
        // Every preview overwrites the same preview.jpg, and only the worker thread touches it.
        slide(current.number)->call("Export", {path_to_utf8(preview_path), std::string("JPG")});
        boost::json::string image = jpeg_data_url(read_whole_file(preview_path));
        const std::int64_t count = slide_count();
        // The last_ fields change only after a successful export and read. After a failed preview
        // they still differ from the application's state, so the next sync tries again.
        last_index_ = current.number;
        last_playing_state_ = current.playing;
        last_count_ = count;
        report(update_message::preview(current.number, count, std::move(image), current.playing,
                                       app_type_, title));
    } catch (const std::exception& error) {
        print_error("Preview export error: ", error);
    }
}

// Answers one picture request by settling the future with JPEG bytes or an error text. Valid
// numbers run from 1 to slide_count(), so with 10 slides both 0 and 11 get "Index out of bounds".
void WPSWorker::handle_get_slide_image(std::int64_t index, SlideImageFuture* future) {
    try {
        if (!presentation_) {
            settle_error(future, "No presentation open");
            return;
        }
        if (index < 1 || index > slide_count()) {
            settle_error(future, "Index out of bounds");
            return;
        }
        // Exported once per slide number; later requests only read the file.
        const auto path = temp_dir_ / ("slide_" + std::to_string(index) + ".jpg");
        if (!std::filesystem::exists(path)) {
            slide(automation::Value{index})
                ->call("Export", {path_to_utf8(path), std::string("JPG")});
        }
        settle_result(future, read_whole_file(path));
    } catch (const std::exception& error) {
        // Settling may fail too (already settled, or no future at all): that failure
        // leaves this operation for the worker loop to print.
        settle_error(future, error.what());
    }
}

// A null future becomes a thrown runtime_error. Inside handle_get_slide_image, its catch then
// tries settle_error, which throws the same way out to the loop.
void WPSWorker::settle_result(SlideImageFuture* future, std::string jpeg_bytes) {
    if (future == nullptr) {
        throw std::runtime_error("'future' is not a one-shot future");
    }
    future->set_result(std::move(jpeg_bytes));
}

void WPSWorker::settle_error(SlideImageFuture* future, std::string text) {
    if (future == nullptr) {
        throw std::runtime_error("'future' is not a one-shot future");
    }
    future->set_error(std::move(text));
}

// Strips only the last extension, so "talk.v2.pptx" becomes "talk.v2" and a name without a dot is
// kept whole. If Name cannot be read, a fixed fallback title is returned.
std::string WPSWorker::presentation_title() {
    try {
        const std::string name = as_text(presentation_->get("Name"));
        const auto dot = name.rfind('.');
        return dot == std::string::npos ? name : name.substr(0, dot);
    } catch (const std::exception&) {
        return "PPT演示";
    }
}

// A readable show position means a show is playing. Otherwise the selected slide of the first
// document window is used with playing false. The result is nullopt only when both reads fail.
std::optional<WPSWorker::CurrentSlide> WPSWorker::read_current_slide() {
    try {
        return CurrentSlide{as_integer(slide_show_view()->get("CurrentShowPosition")), true};
    } catch (const std::exception&) {
    }
    try {
        return CurrentSlide{read_selected_slide(), false};
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// ---- Navigation and sync ---------------------------------------------------------------

void WPSWorker::next_slide() {
    if (!presentation_) {
        return;
    }
    try {
        try {
            // With no running show, the view lookup throws, and stepping falls back to moving the
            // selection in the editing window.
            slide_show_view()->call("Next");
        } catch (const std::exception&) {
            const std::int64_t selected = read_selected_slide();
            // Stops at the last slide: with 5 slides and slide 5 selected, nothing moves, but a
            // preview is still sent.
            if (selected < slide_count()) {
                slide(automation::Value{selected + 1})->call("Select");
            }
        }
        // The pause gives the application time before the preview reads the new position.
        clock_->sleep_seconds(kStepWaitSeconds);
        send_preview();
    } catch (const std::exception& error) {
        print_error("Next slide error: ", error);
    }
}

void WPSWorker::prev_slide() {
    if (!presentation_) {
        return;
    }
    try {
        try {
            slide_show_view()->call("Previous");
        } catch (const std::exception&) {
            const std::int64_t selected = read_selected_slide();
            // Stops at slide 1 in the same way: nothing moves, but a preview is still sent.
            if (selected > 1) {
                slide(automation::Value{selected - 1})->call("Select");
            }
        }
        clock_->sleep_seconds(kStepWaitSeconds);
        send_preview();
    } catch (const std::exception& error) {
        print_error("Prev slide error: ", error);
    }
}

void WPSWorker::goto_slide(const boost::json::value& index) {
    if (!presentation_) {
        return;
    }
    try {
        // The index goes to the application as it came, so a string or an out-of-range number is
        // left for the application's call to reject. Arrays and objects throw here instead.
        const automation::Value target = json_to_automation_value(index);
        try {
            slide_show_view()->call("GotoSlide", {target});
        } catch (const std::exception&) {
            slide(target)->call("Select");
        }
        send_preview();
    } catch (const std::exception& error) {
        print_error("Goto slide error: ", error);
    }
}

void WPSWorker::start_show() {
    if (!presentation_) {
        return;
    }
    try {
        // Run starts the show from the presentation's own settings, and the 0.5 s wait comes
        // before the preview reads the show position.
        as_object(presentation_->get("SlideShowSettings"))->call("Run");
        clock_->sleep_seconds(kShowStartWaitSeconds);
        send_preview();
    } catch (const std::exception& error) {
        print_error("Start show error: ", error);
    }
}

void WPSWorker::end_show() {
    if (!presentation_) {
        return;
    }
    try {
        // When no show is running, the view lookup throws, and the error is only printed.
        slide_show_view()->call("Exit");
        clock_->sleep_seconds(kStepWaitSeconds);
        send_preview();
    } catch (const std::exception& error) {
        print_error("End show error: ", error);
    }
}

// Polled every 0.5 s. It reads the position the same way read_current_slide does, and sends a
// preview only when the number, the show state or the slide count differs from the last report.
void WPSWorker::sync_slide_state() {
    if (!presentation_) {
        return;
    }
    try {
        CurrentSlide current;
        try {
            current = {as_integer(slide_show_view()->get("CurrentShowPosition")), true};
        } catch (const std::exception&) {
            try {
                current = {read_selected_slide(), false};
            } catch (const std::exception&) {
                // An unreadable position alone never counts as a change.
                current.number = last_index_;
            }
        }
        // A count that cannot be read ends this sync quietly through the outer catch.
        const std::int64_t count = slide_count();
        if (current.number != last_index_ || current.playing != last_playing_state_ ||
            count != last_count_) {
            send_preview();
        }
    } catch (...) {
        // The next sync looks again.
    }
}

// ---- Automation paths ------------------------------------------------------------------

ObjectPtr WPSWorker::slide_show_view() {
    // Throws when there is no slide show window, which callers use to tell a running show from
    // editing.
    return as_object(as_object(presentation_->get("SlideShowWindow"))->get("View"));
}

std::int64_t WPSWorker::read_selected_slide() {
    // Item 1 is the first document window, and its selection's slide range gives the selected
    // slide number.
    const auto window =
        as_object(as_object(presentation_->get("Windows"))->call("Item", {std::int64_t{1}}));
    const auto range = as_object(as_object(window->get("Selection"))->get("SlideRange"));
    return as_integer(range->get("SlideIndex"));
}

// Takes an automation value so goto can pass the client's index unchanged. Slides.Item counts from
// 1.
ObjectPtr WPSWorker::slide(const automation::Value& number) {
    return as_object(as_object(presentation_->get("Slides"))->call("Item", {number}));
}

std::int64_t WPSWorker::slide_count() {
    return as_integer(as_object(presentation_->get("Slides"))->get("Count"));
}

// ---- Output ----------------------------------------------------------------------------

void WPSWorker::report(OutgoingMessage message) {
    // The callback runs on the worker thread.
    response_callback_(std::move(message));
}

void WPSWorker::print(std::string_view line) {
    // An injected sink, as a test might use, replaces the console. Without one, lines go through
    // print_console_line.
    if (print_line_) {
        print_line_(line);
    } else {
        print_console_line(line);
    }
}

void WPSWorker::print_error(std::string_view prefix, const std::exception& error) {
    print(std::string(prefix) + error.what());
}

}  // namespace tavlo
