/*
 * Parses one text frame from a phone and puts it on the GUI queue or the worker's command queue
 * according to its "action" field, returning where it went.
 */
#include "app/backend/server/client_message_router.h"

#include <boost/json/parse.hpp>

#include <utility>

namespace tavlo {

ClientMessageRoute route_client_message(std::string_view text, SharedQueues& queues) {
    boost::system::error_code error;
    boost::json::value parsed = boost::json::parse(text, error);
    // Malformed JSON, or a top-level array, string or number, is dropped here.
    if (error || !parsed.is_object()) {
        return ClientMessageRoute::dropped;
    }
    boost::json::object& message = parsed.as_object();
    const boost::json::value* action = message.if_contains("action");
    if (action == nullptr) {
        return ClientMessageRoute::dropped;
    }

    if (const boost::json::string* name = action->if_string()) {
        if (*name == "stop_live" || *name == "start_live") {
            queues.gui_queue.put(GuiEvent::of_type(*name));
            return ClientMessageRoute::gui_event;
        }
        if (*name == "image_control" || *name == "draw") {
            // Copied first: name points into message, which the next line moves away.
            const std::string type(*name);
            queues.gui_queue.put(GuiEvent::with_message(type, std::move(message)));
            return ClientMessageRoute::gui_event;
        }
        if (*name == "stop" || *name == "repair") {
            return ClientMessageRoute::refused;
        }
    }
    // Reached also when action is not a string, such as a number, so such frames go to the worker
    // as well.
    WorkerCommand command;
    command.message = std::move(message);
    queues.cmd_queue.put(std::move(command));
    return ClientMessageRoute::worker_command;
}

}  // namespace tavlo
