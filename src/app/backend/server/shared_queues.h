#pragma once

#include "messages.h"
#include "thread_safe_queue.h"

namespace tavlo {

using CommandQueue = ThreadSafeQueue<WorkerCommand>;
using GuiQueue = ThreadSafeQueue<GuiEvent>;
using ResponseQueue = ThreadSafeQueue<OutgoingMessage>;

// The only mutable state the three threads share. Made once at start-up, before any
// thread, and alive until the process ends.
struct SharedQueues {
    CommandQueue cmd_queue;
    GuiQueue gui_queue;
    ResponseQueue response_queue;
};

}  // namespace tavlo
