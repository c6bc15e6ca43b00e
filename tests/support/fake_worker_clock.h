#pragma once

#include "app/backend/services/wps_service/worker_clock.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavlo::testing {

// Time that moves only when the worker waits: a sleep or an empty queue wait advances it
// by exactly the requested amount. Kept in whole microseconds so that twenty waits of
// 0.1 s make exactly 2.0 s.
class FakeWorkerClock : public WorkerClock {
  public:
    static constexpr double kStartSeconds = 1000.0;

    double now_seconds() override { return static_cast<double>(now_us_) / 1e6; }

    void sleep_seconds(double seconds) override {
        sleeps.push_back(seconds);
        advance(seconds);
    }

    std::optional<WorkerCommand> take_command(CommandQueue& queue,
                                              double timeout_seconds) override {
        if (auto command = queue.try_take()) {
            return command;
        }
        advance(timeout_seconds);
        if (on_idle_wait) {
            on_idle_wait(now_seconds());
        }
        return std::nullopt;
    }

    double elapsed() const {
        return static_cast<double>(now_us_ - static_cast<std::int64_t>(kStartSeconds * 1e6)) / 1e6;
    }

    std::vector<double> sleeps;
    // Called after each empty queue wait, with the time after it; tests use it to put
    // commands at chosen times or to stop the worker.
    std::function<void(double now)> on_idle_wait;

  private:
    void advance(double seconds) {
        now_us_ += static_cast<std::int64_t>(std::llround(seconds * 1e6));
    }

    std::int64_t now_us_ = static_cast<std::int64_t>(kStartSeconds * 1e6);
};

}  // namespace tavlo::testing
