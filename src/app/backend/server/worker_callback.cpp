/*
 * Wraps the response queue in the worker's callback; the queue is captured by reference, so it
 * must outlive every copy of the callback.
 */
#include "app/backend/server/worker_callback.h"

#include <utility>

namespace tavlo {

WPSWorker::ResponseCallback make_worker_callback(ResponseQueue& response_queue) {
    return [&response_queue](OutgoingMessage data) { response_queue.put(std::move(data)); };
}

}  // namespace tavlo
