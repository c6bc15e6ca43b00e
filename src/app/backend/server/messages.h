#pragma once

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

class SlideImageFuture;

// A command for the worker. `message` is the phone's object exactly as it arrived, with
// every key it carries. Only the slide-picture endpoint attaches a one-shot future, which
// JSON cannot carry; a phone's own "future" key stays plain JSON inside `message`.
struct WorkerCommand {
    boost::json::object message;
    std::shared_ptr<SlideImageFuture> future;

    static WorkerCommand with_action(std::string_view action);
    static WorkerCommand slide_image_request(std::int64_t index,
                                             std::shared_ptr<SlideImageFuture> future);
};

// Records for phones are ordered JSON objects: the order in which keys are added is the
// order on the wire.
using OutgoingMessage = boost::json::object;

namespace update_message {
// Connection check, no application reachable: "connection_failed" or "no_office_running".
OutgoingMessage no_application(std::string_view status);
// Connection check, application reached but nothing open.
OutgoingMessage no_presentation_from_check(std::string_view app_type);
// Preview asked for while no presentation is held.
OutgoingMessage no_presentation_from_preview();
// The data URL is taken as a JSON string so a megabyte of Base64 moves in without a copy.
OutgoingMessage preview(std::int64_t current_index, std::int64_t total_count,
                        boost::json::string image_data_url, bool playing, std::string_view app_type,
                        std::string_view title);
}  // namespace update_message

OutgoingMessage stop_live_message();

// Compact JSON text; non-ASCII text is written as UTF-8. Text values are copied in bulk
// between the characters that need escaping, so a preview's megabyte of Base64 costs one
// scan and one copy.
std::string to_json_text(const OutgoingMessage& message);

// An event for the GUI thread. `data_bytes` holds the picture of "image_upload" and
// "live_frame"; `data_message` holds the phone's whole message for "image_control" and
// "draw"; `filename` is set for "image_upload" only.
struct GuiEvent {
    std::string type;
    std::string data_bytes;
    boost::json::object data_message;
    std::optional<std::string> filename;

    static GuiEvent of_type(std::string_view type);
    static GuiEvent image_upload(std::string bytes, std::string filename);
    static GuiEvent live_frame(std::string bytes);
    static GuiEvent with_message(std::string_view type, boost::json::object message);
};

}  // namespace tavlo
