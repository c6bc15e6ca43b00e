// Runs the real HTTPS server with a real worker on the stand-in office, for the phone page's
// browser tests. Everything that reaches gui_queue and cmd_queue is written as one JSON line to
// the events file. Lines on stdin:
//   restart             stop the server and start it again on the same port
//   server stop|start   the two halves of a restart, for a phone left without a server
//   stop_live           what the PC's live player stop button sends to the phones
//   office <change>     quit, launch, unregister, open, close, process_listed, process_unlisted:
//                       the presentation application changing on the PC
//   quit
//
//   tavlo_web_harness --events <file> [--web-base <dir holding the server module>]

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/backend/server/https_server.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/shared_queues.h"
#include "app/backend/server/web_directories.h"
#include "app/backend/server/worker_callback.h"
#include "app/backend/services/automation/standin/standin_office.h"
#include "app/backend/services/cert_utils.h"
#include "app/backend/services/wps_service/wps_worker.h"

namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

constexpr auto kQueuePoll = 50ms;

// One JSON object per line, flushed at once so the test sees it without delay; `at_ms` is
// the time since the harness started, for rates measured by the test.
class EventLog {
  public:
    explicit EventLog(const std::filesystem::path& path) : out_(path, std::ios::trunc) {
        if (!out_) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    void write(json::object event) {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        event["at_ms"] = std::chrono::duration<double, std::milli>(elapsed).count();
        const std::lock_guard lock(mutex_);
        out_ << json::serialize(event) << '\n' << std::flush;
    }

  private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::ofstream out_;
};

std::string to_base64(const std::string& bytes) {
    namespace b64 = boost::beast::detail::base64;
    std::string text(b64::encoded_size(bytes.size()), '\0');
    text.resize(b64::encode(text.data(), bytes.data(), bytes.size()));
    return text;
}

json::object describe(const tavlo::GuiEvent& event) {
    json::object line{{"event", "gui"}, {"type", event.type}};
    if (event.type == "image_upload") {
        line["filename"] = event.filename.value_or("");
        line["size"] = event.data_bytes.size();
        line["data_base64"] = to_base64(event.data_bytes);
    } else if (event.type == "live_frame") {
        // The live player decodes frames with Qt's readers; so does this check.
        const QByteArray bytes(event.data_bytes.data(),
                               static_cast<qsizetype>(event.data_bytes.size()));
        const QImage image = QImage::fromData(bytes);
        line["size"] = event.data_bytes.size();
        line["decoded"] = !image.isNull();
        line["width"] = image.width();
        line["height"] = image.height();
        line["jpeg"] =
            event.data_bytes.size() > 3 && event.data_bytes.substr(0, 3) == "\xFF\xD8\xFF";
    } else if (!event.data_message.empty()) {
        line["data"] = event.data_message;
    }
    return line;
}

// Takes records off one queue until told to stop.
template <typename Queue, typename Handle>
std::thread drain(Queue& queue, std::atomic<bool>& running, Handle handle) {
    return std::thread([&queue, &running, handle] {
        while (running) {
            if (auto record = queue.take_for(kQueuePoll)) {
                handle(std::move(*record));
            }
        }
    });
}

// One run of the server: its own state (an exiting server marks it as stopping for good).
class ServerRun {
  public:
    ServerRun(tavlo::SharedQueues& queues, tavlo::WPSWorker& worker,
              const std::filesystem::path& web_base, const std::filesystem::path& cert_dir,
              unsigned short port, std::function<void()> start_worker)
        : state_(queues, worker, tavlo::WebDirectories::from_server_module_directory(web_base)) {
        state_.set_worker_starter(std::move(start_worker));
        state_.set_line_sink([](std::string_view line) { std::cerr << line << '\n'; });
        tavlo::ServerSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port;
        settings.cert_path = cert_dir / "cert.pem";
        settings.key_path = cert_dir / "key.pem";
        server_ = std::make_unique<tavlo::HttpsServer>(state_, settings);
        thread_ = std::thread([this] {
            try {
                server_->run();
            } catch (const std::exception& error) {
                std::cerr << "Server error: " << error.what() << std::endl;
                failed_ = true;
            }
        });
    }
    ~ServerRun() {
        server_->request_exit();
        thread_.join();
    }
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

    // The bound port, or 0 when the server could not start.
    unsigned short wait_for_port() const {
        for (int i = 0; i < 500 && !failed_; ++i) {
            if (const unsigned short port = server_->bound_port(); port != 0) {
                return port;
            }
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }

  private:
    tavlo::ServerState state_;
    std::unique_ptr<tavlo::HttpsServer> server_;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

// What happens to the presentation application on the PC while phones are connected.
void change_office(tavlo::standin::StandinOffice& office, const std::string& change) {
    const auto app = tavlo::standin::kKwppProgId;
    if (change == "quit") {
        office.quit(app);
    } else if (change == "launch") {
        office.launch(app);
    } else if (change == "unregister") {
        office.unregister(app);
    } else if (change == "open") {
        office.open_presentation(app, "Demo.pptx", 5);
    } else if (change == "close") {
        office.close_presentation(app);
    } else if (change == "process_listed") {
        office.set_process_listed("wpp.exe", true);
    } else if (change == "process_unlisted") {
        office.set_process_listed("wpp.exe", false);
    } else {
        std::cerr << "unknown office change: " << change << '\n';
    }
}

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-web-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);  // the stand-in draws its slides with QtGui

    std::filesystem::path events_path;
    std::filesystem::path web_base = TAVLO_WEB_BASE_DIR;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--events") {
            events_path = argv[i + 1];
        } else if (flag == "--web-base") {
            web_base = argv[i + 1];
        }
    }
    if (events_path.empty()) {
        std::cerr << "usage: tavlo_web_harness --events <file> [--web-base <dir>]\n";
        return 2;
    }

    EventLog log(events_path);
    const std::filesystem::path cert_dir = make_temp_dir();
    tavlo::generate_self_signed_cert(cert_dir / "cert.pem", cert_dir / "key.pem");

    // The server puts on queues.cmd_queue; a relay records each command and hands it on to
    // the worker's own queue, so the test sees exactly what the server queued.
    tavlo::SharedQueues queues;
    tavlo::CommandQueue worker_queue;
    const auto office = tavlo::standin::StandinOffice::create_default();
    tavlo::WPSWorker worker(worker_queue, tavlo::make_worker_callback(queues.response_queue),
                            office, std::make_shared<tavlo::RealWorkerClock>(),
                            [](std::string_view line) { std::cerr << line << '\n'; });
    std::once_flag worker_started;
    auto start_worker = [&] { std::call_once(worker_started, [&] { worker.start(); }); };

    std::atomic<bool> running{true};
    std::thread relay = drain(queues.cmd_queue, running, [&](tavlo::WorkerCommand command) {
        log.write({{"event", "cmd"}, {"message", command.message}});
        worker_queue.put(std::move(command));
    });
    std::thread gui = drain(queues.gui_queue, running,
                            [&](tavlo::GuiEvent event) { log.write(describe(event)); });

    auto server = std::make_unique<ServerRun>(queues, worker, web_base, cert_dir, 0, start_worker);
    const unsigned short port = server->wait_for_port();
    int status = 0;
    if (port == 0) {
        log.write({{"event", "failed"}});
        status = 1;
    } else {
        log.write({{"event", "listening"}, {"port", port}});
        std::cout << port << std::endl;
        std::string command;
        while (std::getline(std::cin, command) && command != "quit") {
            const bool restart = command == "restart";
            if (restart || command == "server stop") {
                server.reset();
                log.write({{"event", "server_stopped"}});
            }
            if ((restart || command == "server start") && !server) {
                server = std::make_unique<ServerRun>(queues, worker, web_base, cert_dir, port,
                                                     start_worker);
                log.write({{"event", restart ? "restarted" : "server_started"},
                           {"port", server->wait_for_port()}});
            } else if (command == "stop_live") {
                queues.response_queue.put(tavlo::stop_live_message());
            } else if (command.starts_with("office ")) {
                change_office(*office, command.substr(7));
            }
        }
    }

    server.reset();
    running = false;
    relay.join();
    gui.join();
    worker_queue.put(tavlo::WorkerCommand::with_action("stop"));
    worker.join();
    std::error_code ignored;
    std::filesystem::remove_all(cert_dir, ignored);
    return status;
}
