// Scale: 500 phones connected and idle; the server process's resident memory per phone. The
// phones run in a child process so that only the server's memory is counted.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "server_bench_support.h"
#include "support/tls_test_client.h"

namespace {

constexpr int kWarmUpPhones = 20;
constexpr int kPhones = 500;

void write_int(int fd, int value) {
    if (::write(fd, &value, sizeof value) != sizeof value) {
        std::_Exit(2);
    }
}

int read_int(int fd) {
    int value = 0;
    if (::read(fd, &value, sizeof value) != sizeof value) {
        std::_Exit(2);
    }
    return value;
}

// The child: opens the phones in two steps and holds them until told to quit.
[[noreturn]] void run_phones(int from_parent, int to_parent) {
    const auto port = static_cast<unsigned short>(read_int(from_parent));
    std::vector<std::unique_ptr<tavlo::test::WebSocketTestClient>> phones;
    for (int i = 0; i < kPhones; ++i) {
        if (i == kWarmUpPhones) {
            write_int(to_parent, i);
            read_int(from_parent);
        }
        phones.push_back(std::make_unique<tavlo::test::WebSocketTestClient>(port));
    }
    write_int(to_parent, kPhones);
    read_int(from_parent);
    std::_Exit(0);
}

}  // namespace

int main() {
    int down[2];
    int up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) {
        return 1;
    }
    // Forked before any thread exists.
    const pid_t child = ::fork();
    if (child == 0) {
        run_phones(down[0], up[1]);
    }

    tavlo::bench::BenchServer server;
    const auto wait_for_sessions = [&](int count) {
        // Each phone's arrival puts one "get_preview".
        for (int i = 0; i < count; ++i) {
            server.queues().cmd_queue.take_for(std::chrono::seconds(30));
        }
    };
    write_int(down[1], server.port());
    read_int(up[0]);
    wait_for_sessions(kWarmUpPhones);
    const long before_kib = tavlo::bench::resident_kib();
    write_int(down[1], 1);
    read_int(up[0]);
    wait_for_sessions(kPhones - kWarmUpPhones);
    const long after_kib = tavlo::bench::resident_kib();
    write_int(down[1], 1);
    ::waitpid(child, nullptr, 0);

    const double per_phone =
        static_cast<double>(after_kib - before_kib) / (kPhones - kWarmUpPhones);
    std::printf("scale: %d idle phones connected over TLS WebSocket\n", kPhones);
    std::printf("  server RSS %ld KiB with %d phones, %ld KiB with %d\n", before_kib, kWarmUpPhones,
                after_kib, kPhones);
    std::printf("  per idle phone: %.1f KiB (goal: under 80 KiB)\n", per_phone);
    return 0;
}
