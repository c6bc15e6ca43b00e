#include "app/backend/server/debug_log.h"
#include "app/backend/server/server_state.h"
#include "app/backend/server/shared_queues.h"
#include "app/backend/server/web_directories.h"
#include "app/backend/server/worker_callback.h"
#include "app/backend/services/allocator_tuning.h"
#include "app/backend/services/automation/platform_host.h"
#include "app/backend/services/wps_service/wps_worker.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_log_bridge.h"
#include "app/ui/resource_paths.h"
#include "app/ui/shell_backend.h"
#include "app/ui/test_seams.h"

#include <QApplication>
#include <QLocalSocket>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace tavlo;

constexpr int probe_timeout_ms = 500;
constexpr int wake_up_write_timeout_ms = 1000;

// What the server component sets up when the program loads: the three queues, the worker
// with its temporary directory, and the server's shared state with the routes' directories.
struct ServerComponent {
    SharedQueues queues;
    std::shared_ptr<automation::Host> host = make_platform_host();
    WPSWorker worker{queues.cmd_queue, make_worker_callback(queues.response_queue), host};
    ServerState state{
        queues, worker,
        WebDirectories::from_server_module_directory(resources::server_module_directory())};
};

// Ends the process at once: no exit handlers, no destructors, no waiting for the server or
// the worker thread. Log records are flushed as they are written; the console may not be.
[[noreturn]] void end_process(int exit_code) {
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

// True when a running copy answered the probe and was woken.
bool wake_running_copy() {
    QLocalSocket probe;
    probe.connectToServer(QString::fromLatin1(MainWindow::local_server_name));
    if (!probe.waitForConnected(probe_timeout_ms)) {
        return false;
    }
    debug_log::info("Another instance detected. Sending wake-up signal.");
    probe.write("WAKE_UP", 7);
    probe.waitForBytesWritten(wake_up_write_timeout_ms);
    probe.disconnectFromServer();
    return true;
}

// Other threads may still use the shared state, so the process ends from here without
// unwinding any further.
[[noreturn]] void crash(const std::string& report, const std::string& message) {
    debug_log::critical("Critical application crash: " + report);
    {
        std::ofstream crash_file("crash.log", std::ios::binary | std::ios::trunc);
        crash_file << report;
    }
    if (QApplication::instance() != nullptr) {
        try {
            QMessageBox::critical(
                nullptr, QStringLiteral("Critical Error"),
                QStringLiteral("Application crashed:\n") + QString::fromStdString(message));
        } catch (...) {
            // The box is a courtesy; the crash file and the record are what count.
        }
    }
    end_process(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    keep_large_buffers_for_reuse();
    debug_log::open(debug_log::default_path());
    install_qt_message_handler();

    // Declared outside the guarded block so that a failure does not destroy them while the
    // server thread may still use them, nor the application before the crash box.
    std::unique_ptr<ServerComponent> server;
    std::optional<QApplication> app;
    std::unique_ptr<MainWindow> window;
    try {
        server = std::make_unique<ServerComponent>();

        debug_log::info("Application starting...");
        app.emplace(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        test_seams::dismiss_dialogs_if_requested();

        if (wake_running_copy()) {
            end_process(0);
        }

        QApplication::setStyle(QStringLiteral("Fusion"));
        window = std::make_unique<MainWindow>(server->queues, make_server_backend(server->state));
        window->init_single_instance();
        window->show();
        const int exit_code = QApplication::exec();
        debug_log::info("Application exited with code: " + std::to_string(exit_code));
        end_process(exit_code);
    } catch (const std::exception& failure) {
        crash(debug_log::failure_report(failure), failure.what());
    } catch (...) {
        crash("Unknown failure", "unknown failure");
    }
}
