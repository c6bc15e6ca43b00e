#pragma once

#include "app/backend/server/shared_queues.h"
#include "app/backend/services/wps_service/wps_worker.h"

namespace tavlo {

// The worker's report callback: hands each record to the broadcast pump and returns at
// once, so the worker thread never waits on the network.
WPSWorker::ResponseCallback make_worker_callback(ResponseQueue& response_queue);

}  // namespace tavlo
