/*
 * Runs the HTTPS server for the benchmarks in a scratch directory named after the process id, and
 * reads this process's resident memory. BenchServer's constructor lays out the directories and a
 * test certificate, builds the state and server, and starts the server thread. It returns only
 * once the server reports its bound port. Tests then reach the queues and state through accessors.
 * stop() ends the thread, and the destructor calls it before deleting the scratch directory.
 */
#pragma once

// The real HTTPS server on a free loopback port, on its own thread, for the server benchmarks.
// The worker is built but never started: the benchmark plays the worker through the queues.

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/backend/server/https_server.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/shared_queues.h"
#include "app/backend/server/worker_callback.h"
#include "app/backend/services/wps_service/wps_worker.h"
#include "support/failing_automation_host.h"
#include "support/test_certificate.h"

namespace tavlo::bench {

class BenchServer {
  public:
    // worker_ binds to members of queues_, which works because queues_ is declared, and so
    // constructed, before worker_. The pid in the directory name keeps concurrent benchmark
    // processes apart.
    BenchServer()
        : root_(std::filesystem::temp_directory_path() /
                ("tavlo_server_bench_" + std::to_string(::getpid()))),
          worker_(queues_.cmd_queue, make_worker_callback(queues_.response_queue),
                  std::make_shared<test::FailingAutomationHost>()) {
        std::filesystem::create_directories(root_ / "app" / "backend");
        std::filesystem::create_directories(root_ / "app" / "web" / "static");
        std::filesystem::create_directories(root_ / "app" / "web" / "templates");
        const test::TestCertificate certificate = test::write_test_certificate(root_ / "tls");
        state_ = std::make_unique<ServerState>(
            queues_, worker_,
            WebDirectories::from_server_module_directory(root_ / "app" / "backend"));
        // The empty starter keeps worker_ from running, so commands stay on cmd_queue for the
        // benchmark to take. The sink drops the server's output lines.
        state_->set_worker_starter([] {});
        state_->set_line_sink([](std::string_view) {});
        ServerSettings settings;
        settings.host = "127.0.0.1";
        // Port 0 lets the system pick a free port, which bound_port() reports once the socket is
        // bound.
        settings.port = 0;
        settings.cert_path = certificate.cert_path;
        settings.key_path = certificate.key_path;
        server_ = std::make_unique<HttpsServer>(*state_, settings);
        // run() blocks, so it gets its own thread. The loop polls every millisecond until the port
        // is known, so port() is meaningful as soon as the constructor returns.
        thread_ = std::thread([this] { server_->run(); });
        while (server_->bound_port() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The clock id belongs to the server thread, so server_cpu_seconds counts that thread's
        // CPU and not the benchmark's.
        pthread_getcpuclockid(thread_.native_handle(), &server_cpu_clock_);
    }

    ~BenchServer() {
        // The server thread is joined before remove_all, so the certificate files are deleted only
        // after the server has finished.
        stop();
        std::filesystem::remove_all(root_);
    }

    void stop() {
        // The joinable check makes a second stop() a no-op, for example an explicit stop followed
        // by the destructor.
        if (thread_.joinable()) {
            server_->request_exit();
            thread_.join();
        }
    }

    unsigned short port() const { return server_->bound_port(); }
    SharedQueues& queues() { return queues_; }
    ServerState& state() { return *state_; }

    // CPU time the server thread has used so far.
    double server_cpu_seconds() const {
        timespec spent{};
        clock_gettime(server_cpu_clock_, &spent);
        // For example, 2 s plus 500000000 ns gives 2.5.
        return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
    }

  private:
    std::filesystem::path root_;
    SharedQueues queues_;
    WPSWorker worker_;
    std::unique_ptr<ServerState> state_;
    std::unique_ptr<HttpsServer> server_;
    std::thread thread_;
    clockid_t server_cpu_clock_{};
};

// Resident memory of this process, in KiB.
inline long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line such as "VmRSS:   12345 kB" gives "   12345 kB" after substr(6); stol skips the
        // spaces and stops at " kB", returning 12345. The function returns -1 when no such line
        // exists.
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace tavlo::bench
