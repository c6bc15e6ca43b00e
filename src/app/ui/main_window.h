#pragma once

#include "app/backend/server/shared_queues.h"
#include "app/ui/shell_backend.h"

#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLocalServer;
class QLocalSocket;
class QPushButton;
class QTimer;

namespace tavlo {

class GuiEventPump;

// The program's face on the PC: the service status, the address for phones as text and as a
// QR code, start at logon, the environment repair, and the tray. Building it ensures the
// certificate and starts the server thread; its quit sequence stops the system.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int server_port = 8000;
    static constexpr int check_interval_ms = 20;
    static constexpr auto local_server_name = "Tavlo_LocalServer";

    MainWindow(SharedQueues& queues, ShellBackend backend, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Single instance: listen for later starts, which wake this window.
    void init_single_instance();
    void handle_new_connection();
    void read_socket_data(QLocalSocket* socket);
    void bring_window_to_front();

    std::string get_local_ip() const;
    void update_qr_code();
    void force_quit();
    void check_gui_queue();

    void setup_tray_icon();
    void on_tray_icon_activated(QSystemTrayIcon::ActivationReason reason);
    bool check_autostart_status() const;
    void toggle_autostart(bool state);

    void repair_environment();

    const QString& server_url() const { return server_url_; }
    bool is_quitting() const { return is_quitting_; }
    QThread* server_thread() const { return server_thread_.get(); }
    QLocalServer* local_server() const { return local_server_; }
    QSystemTrayIcon* tray_icon() const { return tray_icon_; }
    QTimer* check_timer() const { return check_timer_; }
    GuiEventPump& gui_event_pump() { return *gui_event_pump_; }

    // The widgets, parented to the window.
    QLabel* status_label = nullptr;
    QLabel* qr_label = nullptr;
    QLabel* url_label = nullptr;
    QCheckBox* autostart_cb = nullptr;
    QPushButton* repair_btn = nullptr;
    QPushButton* minimize_btn = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // A QThread must not be destroyed while it runs: stop it first, and if it still runs
    // (the process is about to end) leave it be.
    struct ServerThreadRelease {
        std::function<void(QThread&)> stop;
        void operator()(QThread* thread) const;
    };

    void build_widgets();
    void ensure_certificate();
    void run_quit_sequence(QCloseEvent* event);
    void hide_to_tray(QCloseEvent* event);

    SharedQueues& queues_;
    ShellBackend backend_;
    bool is_quitting_ = false;
    QTimer* check_timer_ = nullptr;
    std::unique_ptr<GuiEventPump> gui_event_pump_;
    std::unique_ptr<QThread, ServerThreadRelease> server_thread_;
    QString server_url_;
    QSystemTrayIcon* tray_icon_ = nullptr;
    QLocalServer* local_server_ = nullptr;
};

}  // namespace tavlo
