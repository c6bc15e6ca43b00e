#include "app/ui/server_thread.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/backend/server/debug_log.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/shared_queues.h"
#include "app/backend/services/cert_utils.h"
#include "app/backend/services/console_line.h"
#include "app/backend/services/wps_service/wps_worker.h"
#include "app/ui/console_redirect.h"

namespace fs = std::filesystem;
using tavlo::ServerThread;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The "LEVEL - message" part of each record; console lines and continuation lines are kept as
// they stand.
std::vector<std::string> log_entries(const fs::path& path) {
    std::vector<std::string> entries;
    for (const auto& line : lines_of(read_text(path))) {
        const auto root = line.find(" - root - ");
        entries.push_back(root == 23 ? line.substr(root + 10) : line);
    }
    return entries;
}

bool contains(const std::vector<std::string>& entries, const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// A stand-in for the HTTPS server: runs until asked to exit, unless told to ignore it.
struct FakeServerControl {
    std::mutex mutex;
    std::condition_variable changed;
    bool exit_requested = false;
    bool ignore_exit = false;
    bool released = false;
    bool running = false;
    std::function<void()> on_run;
    tavlo::ServerSettings settings;

    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    void wait_running() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return running; });
    }
};

class FakeServer : public ServerThread::HostedServer {
  public:
    explicit FakeServer(std::shared_ptr<FakeServerControl> control)
        : control_(std::move(control)) {}
    void run() override {
        if (control_->on_run) {
            control_->on_run();
        }
        std::unique_lock lock(control_->mutex);
        control_->running = true;
        control_->changed.notify_all();
        control_->changed.wait(lock, [&] {
            return control_->released || (control_->exit_requested && !control_->ignore_exit);
        });
    }
    void request_exit() override {
        std::lock_guard lock(control_->mutex);
        control_->exit_requested = true;
        control_->changed.notify_all();
    }

  private:
    std::shared_ptr<FakeServerControl> control_;
};

unsigned short free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts_connections(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class ServerThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("server_thread_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "base");
        fs::create_directories(dir_ / "work");
        fs::create_directories(dir_ / "app" / "web" / "static");
        log_path_ = dir_ / "tavlo_debug.log";
        ASSERT_TRUE(tavlo::debug_log::open(log_path_));
        previous_cwd_ = fs::current_path();
        fs::current_path(dir_ / "work");

        worker_ = std::make_unique<tavlo::WPSWorker>(
            queues_.cmd_queue, [](tavlo::OutgoingMessage) {}, nullptr);
        state_ = std::make_unique<tavlo::ServerState>(
            queues_, *worker_,
            tavlo::WebDirectories::from_server_module_directory(dir_ / "app" / "backend"));
        state_->set_worker_starter([] {});
        state_->set_line_sink([](std::string_view) {});
    }

    void TearDown() override {
        thread_.reset();
        state_.reset();
        worker_.reset();
        fs::current_path(previous_cwd_);
        fs::remove_all(dir_);
    }

    // A thread on `port` with the console left alone and the test's base directory.
    ServerThread& make_thread(unsigned short port = 8000) {
        thread_ = std::make_unique<ServerThread>(*state_, nullptr, port);
        thread_->set_console_redirect(false);
        thread_->set_base_directory(dir_ / "base");
        return *thread_;
    }

    std::shared_ptr<FakeServerControl> use_fake_server() {
        auto control = std::make_shared<FakeServerControl>();
        thread_->set_server_factory(
            [control](tavlo::ServerState&, const tavlo::ServerSettings& settings) {
                control->settings = settings;
                return std::make_unique<FakeServer>(control);
            });
        return control;
    }

    void make_certificate() {
        ::testing::internal::CaptureStdout();
        tavlo::generate_self_signed_cert(dir_ / "base" / "cert.pem", dir_ / "base" / "key.pem");
        ::testing::internal::GetCapturedStdout();
    }

    fs::path dir_;
    fs::path log_path_;
    fs::path previous_cwd_;
    tavlo::SharedQueues queues_;
    std::unique_ptr<tavlo::WPSWorker> worker_;
    std::unique_ptr<tavlo::ServerState> state_;
    std::unique_ptr<ServerThread> thread_;
};

TEST_F(ServerThreadTest, StopBeforeStartDoesNothing) {
    ServerThread& thread = make_thread();
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(log_entries(log_path_).empty());
}

// stop() while the thread is still preparing returns without waiting for it.
TEST_F(ServerThreadTest, StopBeforeServerIsBuiltReturnsAtOnce) {
    ServerThread& thread = make_thread();
    make_certificate();
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool factory_entered = false;
    bool gate_open = false;
    auto control = std::make_shared<FakeServerControl>();
    thread.set_server_factory([&](tavlo::ServerState&, const tavlo::ServerSettings&) {
        std::unique_lock lock(gate_mutex);
        factory_entered = true;
        gate_changed.notify_all();
        gate_changed.wait(lock, [&] { return gate_open; });
        return std::make_unique<FakeServer>(control);
    });
    thread.start();
    {
        std::unique_lock lock(gate_mutex);
        gate_changed.wait(lock, [&] { return factory_entered; });
    }

    thread.stop();  // would block here for good if it waited: the factory is held shut
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(control->exit_requested);

    {
        std::lock_guard lock(gate_mutex);
        gate_open = true;
        gate_changed.notify_all();
    }
    control->wait_running();
    thread.stop();
    EXPECT_TRUE(thread.isFinished());
}

TEST_F(ServerThreadTest, StopAsksServerToExitAndWaits) {
    ServerThread& thread = make_thread(8123);
    make_certificate();
    auto control = use_fake_server();
    thread.start();
    control->wait_running();

    thread.stop();
    EXPECT_TRUE(thread.isFinished());
    EXPECT_TRUE(control->exit_requested);
    EXPECT_EQ(control->settings.host, "0.0.0.0");
    EXPECT_EQ(control->settings.port, 8123);
    EXPECT_EQ(control->settings.cert_path, dir_ / "base" / "cert.pem");
    EXPECT_EQ(control->settings.key_path, dir_ / "base" / "key.pem");

    const auto entries = log_entries(log_path_);
    const std::vector<std::string> expected = {
        "INFO - ServerThread starting...",
        "INFO - Using cert path: " + (dir_ / "base" / "cert.pem").string(),
        "INFO - Using key path: " + (dir_ / "base" / "key.pem").string(),
        "INFO - Starting HTTP server on https://0.0.0.0:8123...",
    };
    EXPECT_EQ(entries, expected);
    EXPECT_FALSE(fs::exists(dir_ / "work" / "server_error.log"));
}

TEST_F(ServerThreadTest, ServerIgnoringExitIsLeftRunningWithWarning) {
    ServerThread& thread = make_thread();
    make_certificate();
    auto control = use_fake_server();
    control->ignore_exit = true;
    thread.set_stop_timeout_ms(10);
    thread.start();
    control->wait_running();

    thread.stop();
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(log_entries(log_path_).back(), "WARNING - Server thread did not stop in time.");

    control->release();
    thread.wait();
}

// A missing file is made anew before the server is built; both present means no records.
TEST_F(ServerThreadTest, MissingCertificateFilesAreRegenerated) {
    struct Case {
        const char* remove;
        bool regenerates;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"cert.pem", true}, Case{"key.pem", true}}) {
        SCOPED_TRACE(c.remove != nullptr ? c.remove : "both present");
        fs::remove_all(dir_ / "base");
        fs::create_directories(dir_ / "base");
        make_certificate();
        const std::string old_key = read_text(dir_ / "base" / "key.pem");
        if (c.remove != nullptr) {
            fs::remove(dir_ / "base" / c.remove);
        }
        fs::resize_file(log_path_, 0);

        ServerThread& thread = make_thread();
        auto control = use_fake_server();
        ::testing::internal::CaptureStdout();
        thread.start();
        control->wait_running();
        thread.stop();
        const std::string printed = ::testing::internal::GetCapturedStdout();

        const auto entries = log_entries(log_path_);
        EXPECT_EQ(
            contains(entries, "ERROR - Certificate files not found! Attempting to regenerate..."),
            c.regenerates);
        EXPECT_EQ(printed.find("Generated self-signed certificate: ") != std::string::npos,
                  c.regenerates);
        EXPECT_TRUE(fs::exists(dir_ / "base" / "cert.pem"));
        EXPECT_EQ(read_text(dir_ / "base" / "key.pem") != old_key, c.regenerates);
        EXPECT_EQ(entries.back(), "INFO - Starting HTTP server on https://0.0.0.0:8000...");
    }
}

TEST_F(ServerThreadTest, FailedRegenerationIsLoggedAndServerStillBuilt) {
    ServerThread& thread = make_thread();
    thread.set_base_directory(dir_ / "no such directory");
    auto control = use_fake_server();
    thread.start();
    control->wait_running();
    thread.stop();

    const auto entries = log_entries(log_path_);
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(entries[3], "ERROR - Certificate files not found! Attempting to regenerate...");
    EXPECT_EQ(entries[4].rfind("ERROR - Failed to regenerate certs: Cannot write ", 0), 0u)
        << entries[4];
    EXPECT_EQ(entries[5], "INFO - Starting HTTP server on https://0.0.0.0:8000...");
}

// A server failure ends the thread: the report in the log and in server_error.log (replacing
// an older one) in the working directory, and the short text on the console.
TEST_F(ServerThreadTest, ServerFailureIsReportedAndEndsThread) {
    std::ofstream(dir_ / "work" / "server_error.log") << "an earlier run's report, longer\n";
    ServerThread& thread = make_thread();
    make_certificate();
    auto control = use_fake_server();
    control->on_run = [] { throw std::runtime_error("listener broke"); };

    ::testing::internal::CaptureStdout();
    thread.start();
    thread.wait();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    const std::string report =
        "Traceback (most recent call last):\n"
        "  (call trace not available)\n"
        "std::runtime_error: listener broke";
    EXPECT_EQ(read_text(dir_ / "work" / "server_error.log"), report + "\n");
    EXPECT_EQ(printed, "Server error: listener broke\n");
    const auto entries = log_entries(log_path_);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(entries.end() - 3, entries.end()),
              lines_of("ERROR - Server thread error: " + report));

    thread.stop();  // the server was built: nothing to ask, the thread has ended
    EXPECT_EQ(log_entries(log_path_).size(), entries.size());
}

TEST_F(ServerThreadTest, RealServerServesUntilStopped) {
    const unsigned short port = free_port();
    ServerThread& thread = make_thread(port);
    make_certificate();
    thread.start();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!accepts_connections(port) && thread.isRunning() &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(thread.isRunning()) << read_text(log_path_);

    thread.stop();
    EXPECT_TRUE(thread.isFinished());
    const auto entries = log_entries(log_path_);
    EXPECT_FALSE(contains(entries, "WARNING - Server thread did not stop in time."));
    EXPECT_FALSE(fs::exists(dir_ / "work" / "server_error.log")) << read_text(log_path_);
}

TEST_F(ServerThreadTest, PortTakenEndsThreadThroughFailurePath) {
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);

    ServerThread& thread = make_thread(ntohs(address.sin_port));
    make_certificate();
    ::testing::internal::CaptureStdout();
    thread.start();
    thread.wait();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ::close(blocker);

    const std::string report = read_text(dir_ / "work" / "server_error.log");
    EXPECT_NE(report.find("Traceback (most recent call last):\n"), std::string::npos);
    EXPECT_NE(report.find("in use"), std::string::npos) << report;
    EXPECT_EQ(printed.rfind("Server error: ", 0), 0u);
    const std::string log_text = read_text(log_path_);
    EXPECT_NE(log_text.find(" - root - ERROR - Server thread error: Traceback"), std::string::npos);
}

// The console redirection is process-wide, so it runs in a forked child: every writer of every
// thread lands in the debug log line by line, between the records.
TEST_F(ServerThreadTest, ConsoleOfEveryThreadGoesToDebugLog) {
    make_certificate();
    EXPECT_EXIT(
        {
            ServerThread& thread = make_thread();
            thread.set_console_redirect(true);
            auto control = use_fake_server();
            control->on_run = [] {
                std::vector<std::thread> writers;
                for (int t = 0; t < 4; ++t) {
                    writers.emplace_back([t] {
                        for (int i = 0; i < 200; ++i) {
                            switch (t) {
                                case 0:
                                    // Longer than a default stdio buffer.
                                    std::printf("printf line %d %s\n", i,
                                                std::string(20000, 'p').c_str());
                                    break;
                                case 1:
                                    // One insertion per line: chained insertions are
                                    // separate writes that other threads may split.
                                    std::cout << ("cout line " + std::to_string(i) + "\n")
                                              << std::flush;
                                    break;
                                case 2:
                                    std::fprintf(stderr, "stderr line %d\n", i);
                                    break;
                                default:
                                    tavlo::print_console_line("console line " + std::to_string(i));
                            }
                            tavlo::debug_log::info("record " + std::to_string(i));
                        }
                    });
                }
                for (auto& writer : writers) {
                    writer.join();
                }
            };
            thread.start();
            control->wait_running();
            thread.stop();
            std::fflush(nullptr);
            std::_Exit(thread.isFinished() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    const auto entries = log_entries(log_path_);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "INFO - ServerThread starting...");
    int records = 0;
    int console_lines = 0;
    for (const auto& entry : entries) {
        if (entry.rfind("INFO - record ", 0) == 0) {
            ++records;
        } else if (entry.find(" line ") != std::string::npos) {
            const bool whole =
                entry.rfind("printf line ", 0) == 0
                    ? entry.size() > 20000 &&
                          entry.find_first_not_of('p', entry.size() - 20000) == std::string::npos
                    : entry.rfind("cout line ", 0) == 0 || entry.rfind("stderr line ", 0) == 0 ||
                          entry.rfind("console line ", 0) == 0;
            EXPECT_TRUE(whole) << entry.substr(0, 100);
            ++console_lines;
        }
    }
    EXPECT_EQ(records, 800);
    EXPECT_EQ(console_lines, 800);
}

// When the log cannot take the console, the failure is recorded and the server still starts;
// standard output stays where it was.
TEST_F(ServerThreadTest, RedirectFailureIsLoggedAndConsoleStaysAsItWas) {
    make_certificate();
    EXPECT_EXIT(
        {
            // Records keep going to the moved file; the path the console would use is gone.
            fs::create_directories(dir_ / "logs");
            tavlo::debug_log::open(dir_ / "logs" / "tavlo_debug.log");
            fs::rename(dir_ / "logs", dir_ / "moved");
            struct stat before {};
            ::fstat(STDOUT_FILENO, &before);

            ServerThread& thread = make_thread();
            thread.set_console_redirect(true);
            auto control = use_fake_server();
            thread.start();
            control->wait_running();
            thread.stop();
            struct stat after {};
            ::fstat(STDOUT_FILENO, &after);
            std::_Exit(before.st_ino == after.st_ino && before.st_dev == after.st_dev ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    const auto entries = log_entries(dir_ / "moved" / "tavlo_debug.log");
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], "INFO - ServerThread starting...");
    EXPECT_EQ(entries[1].rfind("ERROR - Failed to redirect stdout/stderr: Cannot open ", 0), 0u)
        << entries[1];
    EXPECT_TRUE(contains(entries, "INFO - Starting HTTP server on https://0.0.0.0:8000..."));
}

// A process without standard output or standard error gets the null device for each; a
// stream that exists is left alone.
TEST(ConsoleRedirectTest, MissingStreamsGetNullDevice) {
    EXPECT_EXIT(
        {
            ::close(STDOUT_FILENO);
            struct stat error_before {};
            ::fstat(STDERR_FILENO, &error_before);
            tavlo::console_redirect::attach_missing_streams_to_null_device();
            struct stat out {};
            struct stat error_after {};
            const bool null_out = ::fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode);
            ::fstat(STDERR_FILENO, &error_after);
            const bool error_kept = error_before.st_ino == error_after.st_ino;
            std::_Exit(null_out && error_kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
