/*
 * Builds the main window and starts the backend behind it. The constructor starts a 20 ms timer
 * that hands every tick to the GuiEventPump. It then builds the widgets and ensures the
 * certificate before it creates and starts the server thread, and finally draws the address as a
 * QR code. A close either hides the window to the tray or, once force_quit has set is_quitting_,
 * sends the worker a stop command, stops the server thread and exits the application. The repair
 * button sends its command through the same shared command queue.
 */
#include "app/ui/main_window.h"

#include "app/backend/server/debug_log.h"
#include "app/ui/custom_message_dialog.h"
#include "app/ui/media/gui_event_pump.h"
#include "app/ui/qr_code_image.h"
#include "app/ui/repair_dialog.h"
#include "app/ui/resource_paths.h"
#include "app/ui/test_seams.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <string>

namespace tavlo {

namespace {

// Object names set in build_widgets (card, minimizeBtn, repairBtn) select the widget-specific
// rules here.
constexpr auto window_style = R"(
QMainWindow {
    background-color: #0f172a;
}
QLabel {
    color: #e2e8f0;
    font-family: 'Segoe UI', 'Microsoft YaHei';
}
QFrame#card {
    background-color: #1e293b;
    border-radius: 16px;
    border: 1px solid #334155;
}
QPushButton {
    background-color: #3b82f6;
    color: white;
    border: none;
    padding: 12px 24px;
    border-radius: 8px;
    font-size: 14px;
    font-weight: bold;
    font-family: 'Segoe UI';
}
QPushButton:hover {
    background-color: #2563eb;
}
QPushButton:pressed {
    background-color: #1d4ed8;
}
QPushButton#minimizeBtn {
    background-color: rgba(59, 130, 246, 0.15);
    color: #3b82f6;
    border: 1px solid #3b82f6;
}
QPushButton#minimizeBtn:hover {
    background-color: #3b82f6;
    color: white;
}
QPushButton#repairBtn {
    background-color: rgba(245, 158, 11, 0.15);
    color: #f59e0b;
    border: 1px solid #f59e0b;
}
QPushButton#repairBtn:hover {
    background-color: #f59e0b;
    color: white;
}
)";

// Each QR module is drawn as 10 pixels with a 2-module border. A 25-module code therefore becomes
// (25 + 4) × 10 = 290 pixels, which is then scaled down to 200.
constexpr int qr_module_px = 10;
constexpr int qr_border_modules = 2;
constexpr int qr_shown_px = 200;

QLabel* make_label(const QString& text, const QFont& font, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    label->setStyleSheet(QString::fromUtf8(style));
    return label;
}

QFont font_of(const char* family, int point_size, QFont::Weight weight) {
    QFont font(QString::fromUtf8(family), point_size);
    font.setWeight(weight);
    return font;
}

}  // namespace

// With a stop function, a running thread is stopped through the backend first. A thread that still
// runs afterwards is left undeleted, because a running QThread must not be destroyed.
void MainWindow::ServerThreadRelease::operator()(QThread* thread) const {
    if (thread == nullptr) {
        return;
    }
    if (thread->isRunning() && stop) {
        stop(*thread);
    }
    if (thread->isRunning()) {
        return;
    }
    delete thread;
}

// backend_ is declared before server_thread_, so the deleter copies stop_server_thread from the
// backend after the backend has been moved in.
MainWindow::MainWindow(SharedQueues& queues, ShellBackend backend, QWidget* parent)
    : QMainWindow(parent),
      queues_(queues),
      backend_(std::move(backend)),
      server_thread_(nullptr, ServerThreadRelease{backend_.stop_server_thread}) {
    setWindowTitle(QStringLiteral("QuenfoldTavlo - 服务端"));
    resize(420, 580);

    // The pump holds the media windows and their state; the window only drives it.
    gui_event_pump_ =
        std::make_unique<GuiEventPump>(queues_.gui_queue, queues_.response_queue, this);
    // The pump is created before the timer starts, because check_gui_queue dereferences it on
    // every tick.
    check_timer_ = new QTimer(this);
    connect(check_timer_, &QTimer::timeout, this, &MainWindow::check_gui_queue);
    check_timer_->start(check_interval_ms);

    const auto icon_path = resources::resource_path("assets/icon.png");
    // A missing icon file keeps the default icon rather than failing.
    if (std::filesystem::exists(icon_path)) {
        setWindowIcon(QIcon(QString::fromStdString(icon_path.string())));
    }

    setStyleSheet(QString::fromUtf8(window_style));
    build_widgets();
    // Runs before the server thread is created. A failure only shows a message box, and
    // construction continues.
    ensure_certificate();

    // The thread gets no Qt parent, so its lifetime belongs to server_thread_ and its deleter
    // alone.
    server_thread_.reset(backend_.create_server_thread(nullptr));
    server_thread_->start();

    // Needs url_label and qr_label, so it must follow build_widgets.
    update_qr_code();
    setup_tray_icon();
    // If this throws, the already running server thread is released through the deleter as the
    // constructed members unwind.
    test_seams::fail_if_injected("main_window");
}

// Defined here, where GuiEventPump is a complete type. Members are destroyed in reverse order, so
// server_thread_ is released before gui_event_pump_.
MainWindow::~MainWindow() = default;

void MainWindow::build_widgets() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    layout->addWidget(make_label(QStringLiteral("TAVLO"), font_of("Segoe UI", 24, QFont::Bold),
                                 "color: #38bdf8; letter-spacing: 2px;", central));
    layout->addWidget(make_label(QStringLiteral("Tavlo系统"),
                                 font_of("Microsoft YaHei", 12, QFont::Normal),
                                 "color: #94a3b8; margin-bottom: 10px;", central));

    auto* card = new QFrame(central);
    card->setObjectName(QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(24, 30, 24, 30);
    card_layout->setSpacing(20);

    status_label =
        make_label(QStringLiteral("● 系统运行中"), font_of("Microsoft YaHei", 11, QFont::Bold),
                   "color: #4ade80; margin-bottom: 5px;", card);
    card_layout->addWidget(status_label);

    qr_label = new QLabel(card);
    qr_label->setAlignment(Qt::AlignCenter);
    // 220 pixels minus the 4-pixel border and 5-pixel padding on each side leaves 202, enough for
    // the 200-pixel scaled code.
    qr_label->setFixedSize(220, 220);
    qr_label->setStyleSheet(QStringLiteral(
        "border: 4px solid white; border-radius: 8px; background-color: white; padding: 5px;"));
    auto* qr_row = new QHBoxLayout();
    qr_row->addStretch();
    qr_row->addWidget(qr_label);
    qr_row->addStretch();
    card_layout->addLayout(qr_row);

    // Placeholder until update_qr_code writes the address.
    url_label = new QLabel(QStringLiteral("INITIALIZING..."), card);
    url_label->setAlignment(Qt::AlignCenter);
    url_label->setWordWrap(true);
    url_label->setStyleSheet(
        QStringLiteral("color: #64748b; font-family: 'Consolas', monospace; font-size: 13px;"));
    card_layout->addWidget(url_label);

    auto* instruction = new QLabel(QStringLiteral("请使用手机扫描二维码连接"), card);
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 13px;"));
    card_layout->addWidget(instruction);
    layout->addWidget(card);

    auto* settings_row = new QHBoxLayout();
    autostart_cb = new QCheckBox(QStringLiteral("开机自启动"), central);
    autostart_cb->setStyleSheet(QStringLiteral("color: #94a3b8; font-weight: bold;"));
    // Read before connecting, so the initial state writes nothing.
    autostart_cb->setChecked(check_autostart_status());
    connect(autostart_cb, &QCheckBox::toggled, this, &MainWindow::toggle_autostart);
    settings_row->addWidget(autostart_cb);
    settings_row->addStretch();
    layout->addLayout(settings_row);

    auto* button_row = new QHBoxLayout();
    button_row->setSpacing(12);
    repair_btn = new QPushButton(QStringLiteral("环境修复"), central);
    repair_btn->setObjectName(QStringLiteral("repairBtn"));
    repair_btn->setToolTip(QStringLiteral("重置 Office 环境"));
    connect(repair_btn, &QPushButton::clicked, this, &MainWindow::repair_environment);
    minimize_btn = new QPushButton(QStringLiteral("最小化"), central);
    minimize_btn->setObjectName(QStringLiteral("minimizeBtn"));
    // close() reaches closeEvent, which hides the window to the tray unless a quit is under way.
    connect(minimize_btn, &QPushButton::clicked, this, &QWidget::close);
    button_row->addWidget(repair_btn);
    button_row->addWidget(minimize_btn);
    layout->addLayout(button_row);

    // TAVLO_VERSION has to be a string literal, which is joined to "v" at compile time.
    auto* footer = new QLabel(QStringLiteral("Version: v" TAVLO_VERSION), central);
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px; margin-top: 10px;"));
    layout->addWidget(footer);
}

void MainWindow::ensure_certificate() {
    const auto base_directory = resources::base_directory();
    const auto cert_path = base_directory / "cert.pem";
    const auto key_path = base_directory / "key.pem";
    debug_log::info("Generating certs at: " + cert_path.string());
    try {
        backend_.generate_cert(cert_path, key_path);
    } catch (const std::exception& e) {
        debug_log::error(std::string("Failed to generate certs in init: ") + e.what());
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Failed to initialize security certificates:\n") +
                                  QString::fromStdString(e.what()));
    }
}

std::string MainWindow::get_local_ip() const {
    return backend_.get_local_ip();
}

void MainWindow::update_qr_code() {
    server_url_ = QStringLiteral("https://%1:%2")
                      .arg(QString::fromStdString(get_local_ip()))
                      .arg(server_port);
    url_label->setText(server_url_);

    // Encodes the same text the label shows, so the scanned address matches the one on screen.
    const QImage image =
        draw_qr_code(encode_qr_code(server_url_.toStdString()), qr_module_px, qr_border_modules);
    qr_label->setPixmap(QPixmap::fromImage(image).scaled(
        qr_shown_px, qr_shown_px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void MainWindow::check_gui_queue() {
    gui_event_pump_->check_gui_queue();
}

void MainWindow::force_quit() {
    // The flag has to be set before close(), because closeEvent reads it to choose between
    // quitting and hiding.
    is_quitting_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (is_quitting_) {
        run_quit_sequence(event);
    } else {
        hide_to_tray(event);
    }
}

// The order matters: show the stopping status, queue the stop command, stop the server thread
// (which may block), then exit.
void MainWindow::run_quit_sequence(QCloseEvent* event) {
    debug_log::info("Application closing...");
    status_label->setText(QStringLiteral("🔴 正在停止服务..."));
    status_label->setStyleSheet(QStringLiteral("color: #d32f2f; font-weight: bold;"));
    // Let the red status paint before the wait for the server thread blocks the GUI thread.
    QApplication::processEvents();

    try {
        queues_.cmd_queue.put(WorkerCommand::with_action("stop"));
    } catch (...) {
        // Not waited for either way: the process ends without the worker.
    }

    // Stopping the thread here leaves the deleter nothing to stop later; a thread that still runs
    // is not deleted.
    if (server_thread_ && server_thread_->isRunning()) {
        debug_log::info("Stopping server thread...");
        backend_.stop_server_thread(*server_thread_);
    }

    debug_log::info("Calling QApplication quit...");
    // Ends the event loop once control returns to it; accepting the event lets the window close.
    QApplication::exit(0);
    event->accept();
}

void MainWindow::repair_environment() {
    RepairDialog confirmation(this);
    // Rejecting the confirmation, by its button or by Escape, sends nothing.
    if (confirmation.exec() != QDialog::Accepted) {
        return;
    }
    // An injected test failure and a failing put both end up in the error dialog, carrying the
    // exception's text.
    try {
        test_seams::fail_if_injected("repair_command");
        queues_.cmd_queue.put(WorkerCommand::with_action("repair"));
        // Only confirms that the command was queued, not that the repair has finished.
        CustomMessageDialog sent(QStringLiteral("指令已发送"),
                                 QStringLiteral("修复指令已发送，请等待几秒后尝试重新打开 PPT。"),
                                 false, this);
        sent.exec();
    } catch (const std::exception& e) {
        CustomMessageDialog failed(
            QStringLiteral("错误"),
            QStringLiteral("发送指令失败: ") + QString::fromStdString(e.what()), true, this);
        failed.exec();
    }
}

}  // namespace tavlo
