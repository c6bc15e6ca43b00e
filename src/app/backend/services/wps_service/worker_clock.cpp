#include "worker_clock.h"

#include <chrono>
#include <thread>

namespace tavlo {

namespace {
std::chrono::steady_clock::duration to_duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}
}  // namespace

double RealWorkerClock::now_seconds() {
    using namespace std::chrono;
    // A monotonic clock: a change of the system time must not stall the periodic checks.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealWorkerClock::sleep_seconds(double seconds) {
    std::this_thread::sleep_for(to_duration(seconds));
}

std::optional<WorkerCommand> RealWorkerClock::take_command(CommandQueue& queue,
                                                           double timeout_seconds) {
    return queue.take_for(to_duration(timeout_seconds));
}

}  // namespace tavlo
