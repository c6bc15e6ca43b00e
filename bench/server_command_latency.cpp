// Command latency: a "next" text frame from one of 50 connected phones until it is on
// cmd_queue, taken by a thread that waits on the queue as the worker does. Median and 99th
// percentile; the path includes the phone's own TLS write.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "server_bench_support.h"
#include "support/tls_test_client.h"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const int commands = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    constexpr int kPhones = 50;

    tavlo::bench::BenchServer server;
    std::vector<std::unique_ptr<tavlo::test::WebSocketTestClient>> phones;
    for (int i = 0; i < kPhones; ++i) {
        phones.push_back(std::make_unique<tavlo::test::WebSocketTestClient>(server.port()));
    }
    for (int i = 0; i < kPhones; ++i) {
        server.queues().cmd_queue.take_for(std::chrono::seconds(10));  // the "get_preview"s
    }

    tavlo::test::WebSocketTestClient& sender = *phones[kPhones / 2];
    std::vector<double> latencies_us;
    latencies_us.reserve(static_cast<std::size_t>(commands));
    for (int i = 0; i < commands + 100; ++i) {
        const auto sent = Clock::now();
        sender.send_text(R"({"action":"next"})");
        const auto command = server.queues().cmd_queue.take_for(std::chrono::seconds(10));
        const auto arrived = Clock::now();
        if (!command) {
            std::fprintf(stderr, "command lost\n");
            return 1;
        }
        if (i >= 100) {  // the first ones warm caches and allocators
            latencies_us.push_back(
                std::chrono::duration<double, std::micro>(arrived - sent).count());
        }
    }
    std::sort(latencies_us.begin(), latencies_us.end());
    const auto at = [&](double fraction) {
        return latencies_us[static_cast<std::size_t>(fraction *
                                                     static_cast<double>(latencies_us.size() - 1))];
    };
    std::printf("command latency: \"next\" from 1 of %d phones to cmd_queue, %d commands\n",
                kPhones, commands);
    std::printf("  median %.1f us, p99 %.1f us, max %.1f us (goal: p99 under 1000 us)\n", at(0.5),
                at(0.99), latencies_us.back());
    return 0;
}
