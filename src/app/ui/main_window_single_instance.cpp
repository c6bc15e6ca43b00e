// The single-instance half of the main window: a later start of the program connects to the
// local server, and the connection alone brings this window to the front.
#include "app/ui/main_window.h"

#include "app/backend/server/debug_log.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace tavlo {

namespace {
// What a waking copy sends is never read; bound what Qt buffers for it so a client that
// keeps writing cannot grow the process.
constexpr qint64 wake_up_read_buffer_bytes = 64;
}  // namespace

void MainWindow::init_single_instance() {
    local_server_ = new QLocalServer(this);
    // A copy that ended abnormally leaves its socket behind.
    QLocalServer::removeServer(QString::fromLatin1(local_server_name));
    if (!local_server_->listen(QString::fromLatin1(local_server_name))) {
        debug_log::error("Failed to start local server: " +
                         local_server_->errorString().toStdString());
    }
    connect(local_server_, &QLocalServer::newConnection, this, &MainWindow::handle_new_connection);
}

void MainWindow::handle_new_connection() {
    QLocalSocket* socket = local_server_->nextPendingConnection();
    if (socket == nullptr) {
        return;
    }
    socket->setReadBufferSize(wake_up_read_buffer_bytes);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_socket_data(socket); });
    bring_window_to_front();
}

void MainWindow::read_socket_data(QLocalSocket* /*socket*/) {}

void MainWindow::bring_window_to_front() {
    debug_log::info("Bringing window to front");
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

}  // namespace tavlo
