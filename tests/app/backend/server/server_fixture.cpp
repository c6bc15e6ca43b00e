/*
 * Implements RunningServer: it builds a throwaway web root with a page template, optional static
 * files and a TLS pair, starts HttpsServer on a background thread, and records worker starts and
 * printed lines under one mutex so the test thread can read and wait on them. The constructor
 * returns only after the server has bound a port and printed its banner, or throws if run() ended
 * first; stop() and the destructor ask the server to exit and join the thread.
 */
#include "server_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

#include "app/backend/server/worker_callback.h"
#include "support/failing_automation_host.h"
#include "support/test_certificate.h"

namespace tavlo::test {

namespace {

// Each call gets a distinct directory from the process id and a process-wide counter, so fixtures
// in one process or in parallel processes never share files; anything left over under the same
// name is removed first.
std::filesystem::path fresh_root() {
    static std::atomic<int> counter{0};
    std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("tavlo_server_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "app" / "backend");
    return root;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes the content byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

RunningServer::RunningServer(ServerFixtureOptions options)
    : root_(fresh_root()),
      directories_(WebDirectories::from_server_module_directory(root_ / "app" / "backend")) {
    write_file(directories_.templates_dir / "mobile.html", options.page_template);
    if (options.with_static_dir) {
        write_file(directories_.static_dir / "app.css", "body{}");
        write_file(directories_.static_dir / "js" / "app.js", "console.log(1)");
    }
    const TestCertificate certificate = write_test_certificate(root_ / "tls");

    worker_ =
        std::make_unique<WPSWorker>(queues_.cmd_queue, make_worker_callback(queues_.response_queue),
                                    std::make_shared<FailingAutomationHost>());
    state_ = std::make_unique<ServerState>(queues_, *worker_, directories_);
    state_->set_worker_starter([this] {
        std::lock_guard lock(mutex_);
        ++worker_starts_;
    });
    // The lock is released before notifying, so a woken wait_for_line can take the mutex at once.
    state_->set_line_sink([this](std::string_view line) {
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        }
        line_printed_.notify_all();
    });

    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = 0;
    settings.cert_path = certificate.cert_path;
    settings.key_path = certificate.key_path;
    settings.limits = options.limits;
    server_ = std::make_unique<HttpsServer>(*state_, settings);
    // An exception from run() is kept in failure_ for the constructor's error message; finished_
    // is set after run() returns or throws a std::exception, letting the wait below stop early.
    thread_ = std::thread([this] {
        try {
            server_->run();
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            failure_ = error.what();
        }
        finished_ = true;
    });
    // Waits until a port is bound or run() has ended; if it ended without binding, or the wait
    // timed out, the thread is joined and the captured error text is thrown.
    if (!eventually([this] { return server_->bound_port() != 0 || finished_; }) ||
        server_->bound_port() == 0) {
        stop();
        throw std::runtime_error("server did not start: " + failure_);
    }
    port_ = server_->bound_port();
    // The banner is the last thing the start hook does.
    wait_for_line("Version: v2.0.0");
}

RunningServer::~RunningServer() {
    stop();
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

void RunningServer::stop() {
    // joinable() is false after the first join, so later calls, including the one from the
    // destructor, do nothing.
    if (thread_.joinable()) {
        server_->request_exit();
        thread_.join();
    }
}

std::vector<std::string> RunningServer::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can iterate while the server thread keeps
    // adding lines.
    return lines_;
}

bool RunningServer::wait_for_line(const std::string& line, int count,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate counts every line equal to `line`, so a count of 2 waits for the second
    // printing; false means the timeout passed first.
    return line_printed_.wait_for(
        lock, timeout, [&] { return std::count(lines_.begin(), lines_.end(), line) >= count; });
}

int RunningServer::worker_starts() const {
    std::lock_guard lock(mutex_);
    return worker_starts_;
}

std::optional<GuiEvent> RunningServer::take_gui_event(std::chrono::milliseconds timeout) {
    return queues_.gui_queue.take_for(timeout);
}

std::optional<WorkerCommand> RunningServer::take_command(std::chrono::milliseconds timeout) {
    return queues_.cmd_queue.take_for(timeout);
}

// done() is checked before the deadline, so a condition that already holds returns true at once;
// otherwise it rechecks about every millisecond.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tavlo::test
