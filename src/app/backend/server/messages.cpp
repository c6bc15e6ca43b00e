#include "messages.h"

#include <boost/json/serialize.hpp>

#include <utility>

namespace tavlo {

WorkerCommand WorkerCommand::with_action(std::string_view action) {
    WorkerCommand command;
    command.message["action"] = action;
    return command;
}

WorkerCommand WorkerCommand::slide_image_request(std::int64_t index,
                                                 std::shared_ptr<SlideImageFuture> future) {
    WorkerCommand command = with_action("get_slide_image");
    command.message["index"] = index;
    command.future = std::move(future);
    return command;
}

namespace update_message {

OutgoingMessage no_application(std::string_view status) {
    OutgoingMessage message;
    message["type"] = "update";
    message["status"] = status;
    message["current_index"] = 0;
    message["total_count"] = 0;
    message["image"] = "";
    message["app_type"] = "Unknown";
    return message;
}

OutgoingMessage no_presentation_from_check(std::string_view app_type) {
    OutgoingMessage message;
    message["type"] = "update";
    message["status"] = "no_ppt";
    message["current_index"] = 0;
    message["total_count"] = 0;
    message["image"] = "";
    message["app_type"] = app_type;
    return message;
}

OutgoingMessage no_presentation_from_preview() {
    OutgoingMessage message;
    message["type"] = "update";
    message["current_index"] = 0;
    message["total_count"] = 0;
    message["image"] = "";
    message["status"] = "no_ppt";
    message["title"] = "未打开PPT";
    return message;
}

OutgoingMessage preview(std::int64_t current_index, std::int64_t total_count,
                        std::string image_data_url, bool playing, std::string_view app_type,
                        std::string_view title) {
    OutgoingMessage message;
    message["type"] = "update";
    message["current_index"] = current_index;
    message["total_count"] = total_count;
    message["image"] = boost::json::string(image_data_url);
    message["status"] = playing ? "playing" : "stopped";
    message["app_type"] = app_type;
    message["title"] = title;
    return message;
}

}  // namespace update_message

OutgoingMessage stop_live_message() {
    OutgoingMessage message;
    message["type"] = "stop_live";
    return message;
}

std::string to_json_text(const OutgoingMessage& message) {
    return boost::json::serialize(message);
}

GuiEvent GuiEvent::of_type(std::string_view type) {
    GuiEvent event;
    event.type = type;
    return event;
}

GuiEvent GuiEvent::image_upload(std::string bytes, std::string filename) {
    GuiEvent event = of_type("image_upload");
    event.data_bytes = std::move(bytes);
    event.filename = std::move(filename);
    return event;
}

GuiEvent GuiEvent::live_frame(std::string bytes) {
    GuiEvent event = of_type("live_frame");
    event.data_bytes = std::move(bytes);
    return event;
}

GuiEvent GuiEvent::with_message(std::string_view type, boost::json::object message) {
    GuiEvent event = of_type(type);
    event.data_message = std::move(message);
    return event;
}

}  // namespace tavlo
