#pragma once

#include <string_view>

#include "app/backend/server/shared_queues.h"

namespace tavlo {

// Where one text frame from a phone went.
enum class ClientMessageRoute {
    dropped,         // not JSON, not an object, or no "action"
    refused,         // an action phones may not send ("stop", "repair")
    gui_event,       // put on gui_queue
    worker_command,  // put on cmd_queue unchanged
};

// Parses one text frame and routes it by its "action". The screen-media actions become GUI
// events; every other action goes to the worker as the very object the phone sent, except
// "stop" and "repair": one phone must not end remote control for everyone, nor force-close
// Office without the confirmation the PC asks for.
ClientMessageRoute route_client_message(std::string_view text, SharedQueues& queues);

}  // namespace tavlo
