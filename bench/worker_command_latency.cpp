// How long an idle worker takes from a "next" or "prev" put on the command queue to the
// automation call that moves the show. Real clock, stand-in office; the worker's 0.2 s
// settle wait is skipped so a thousand commands finish in seconds.
#include "app/backend/services/automation/standin/standin_office.h"
#include "app/backend/services/wps_service/wps_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class NoSettleWaitClock : public tavlo::RealWorkerClock {
  public:
    void sleep_seconds(double) override {}
};

}  // namespace

int main(int argc, char** argv) {
    const int commands = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 2000;
    auto office = tavlo::standin::StandinOffice::create_default();
    office->start_show_on_pc(tavlo::standin::kKwppProgId, 2);

    std::atomic<std::int64_t> call_seen_ns{0};
    office->set_call_observer([&](std::string_view member) {
        if (member == "Next" || member == "Previous") {
            call_seen_ns = Clock::now().time_since_epoch().count();
        }
    });

    tavlo::CommandQueue queue;
    tavlo::ThreadSafeQueue<tavlo::OutgoingMessage> reports;
    tavlo::WPSWorker worker(
        queue, [&](tavlo::OutgoingMessage message) { reports.put(std::move(message)); }, office,
        std::make_shared<NoSettleWaitClock>(), [](std::string_view) {});
    worker.start();
    reports.take_for(std::chrono::seconds(30));  // the start-up preview

    std::vector<double> latencies_us;
    latencies_us.reserve(static_cast<std::size_t>(commands));
    for (int i = 0; i < commands; ++i) {
        // Let the worker settle into its queue wait, so each command finds it idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        call_seen_ns = 0;
        const auto put_at = Clock::now();
        queue.put(tavlo::WorkerCommand::with_action(i % 2 == 0 ? "next" : "prev"));
        if (!reports.take_for(std::chrono::seconds(30))) {
            std::fprintf(stderr, "no preview after command %d\n", i);
            return 1;
        }
        const auto seen = Clock::time_point(Clock::duration(call_seen_ns.load()));
        latencies_us.push_back(std::chrono::duration<double, std::micro>(seen - put_at).count());
    }
    queue.put(tavlo::WorkerCommand::with_action("stop"));
    worker.join();

    std::sort(latencies_us.begin(), latencies_us.end());
    auto at = [&](double q) {
        return latencies_us[static_cast<std::size_t>(q *
                                                     static_cast<double>(latencies_us.size() - 1))];
    };
    std::printf(
        "command path, idle worker, %d commands: median %.1f us, p99 %.1f us, max %.1f us\n",
        commands, at(0.5), at(0.99), latencies_us.back());
    return 0;
}
