#pragma once

#include "app/backend/server/shared_queues.h"

#include <optional>

namespace tavlo {

// Every wait and every reading of the time in the worker goes through here, so tests can
// run the worker on a fake clock and check exact timings in milliseconds of real time.
class WorkerClock {
  public:
    virtual ~WorkerClock() = default;
    // Seconds, with fractions, on a clock that only moves forward.
    virtual double now_seconds() = 0;
    virtual void sleep_seconds(double seconds) = 0;
    // Takes the next command, waiting at most timeout_seconds; a command that arrives
    // during the wait is returned at once.
    virtual std::optional<WorkerCommand> take_command(CommandQueue& queue,
                                                      double timeout_seconds) = 0;
};

class RealWorkerClock : public WorkerClock {
  public:
    double now_seconds() override;
    void sleep_seconds(double seconds) override;
    std::optional<WorkerCommand> take_command(CommandQueue& queue, double timeout_seconds) override;
};

}  // namespace tavlo
