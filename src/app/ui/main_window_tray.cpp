// The tray half of the main window: the tray icon and its menu, hiding on close, and the
// start-at-logon switch.
#include "app/ui/main_window.h"

#include "app/backend/server/debug_log.h"
#include "app/ui/autostart.h"
#include "app/ui/executable_path.h"
#include "app/ui/resource_paths.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>

#include <filesystem>
#include <string>

namespace tavlo {

namespace {
// How long, in milliseconds, the hide-to-tray balloon asks to stay up; it is the last argument of
// showMessage below.
constexpr int tray_notice_ms = 2000;
}

// Builds the tray icon and its two-entry menu, then shows it. The menu and actions are parented to
// the window, so they live as long as it does. "Quit" goes to force_quit and "show" to plain show.
void MainWindow::setup_tray_icon() {
    tray_icon_ = new QSystemTrayIcon(this);
    const auto icon_path = resources::resource_path("assets/icon.png");
    // When the packaged icon file is absent, for example in an unpackaged run, the tray falls back
    // to the window's own icon, so it never shows without an icon.
    tray_icon_->setIcon(std::filesystem::exists(icon_path)
                            ? QIcon(QString::fromStdString(icon_path.string()))
                            : windowIcon());

    auto* menu = new QMenu(this);
    auto* show_action = new QAction(QStringLiteral("显示主界面"), this);
    connect(show_action, &QAction::triggered, this, &QWidget::show);
    auto* quit_action = new QAction(QStringLiteral("退出程序"), this);
    connect(quit_action, &QAction::triggered, this, &MainWindow::force_quit);
    menu->addAction(show_action);
    menu->addAction(quit_action);
    tray_icon_->setContextMenu(menu);

    connect(tray_icon_, &QSystemTrayIcon::activated, this, &MainWindow::on_tray_icon_activated);
    tray_icon_->show();
}

void MainWindow::on_tray_icon_activated(QSystemTrayIcon::ActivationReason reason) {
    // Only the plain activation reason toggles the window; context-menu requests and other reasons
    // fall through, and the menu handles those.
    if (reason != QSystemTrayIcon::Trigger) {
        return;
    }
    if (isVisible()) {
        hide();
    } else {
        show();
        activateWindow();
    }
}

// Ignoring the close event keeps the window object and the program alive. The window is only
// hidden, and the balloon tells the user where it went.
void MainWindow::hide_to_tray(QCloseEvent* event) {
    event->ignore();
    hide();
    tray_icon_->showMessage(QStringLiteral("Tavlo"),
                            QStringLiteral("程序已最小化到托盘运行，点击托盘图标可重新打开。"),
                            QSystemTrayIcon::Information, tray_notice_ms);
}

// Asks the system's stored setting each time rather than trusting the checkbox, which can disagree
// after a failed toggle.
bool MainWindow::check_autostart_status() const {
    return autostart::is_enabled();
}

void MainWindow::toggle_autostart(bool state) {
    try {
        if (state) {
            const auto executable = executable_path();
            // Outside a packaged run the stored path points at a development build, so the entry
            // may not start the program later. It is still written, only logged.
            if (!resources::is_packaged_run()) {
                debug_log::warning("Autostart enabled in dev mode - might not work as expected.");
            }
            autostart::enable(executable);
        } else {
            autostart::disable();
        }
    } catch (const std::exception& e) {
        debug_log::error(std::string("Failed to toggle autostart: ") + e.what());
        QMessageBox::warning(
            this, QStringLiteral("错误"),
            QStringLiteral("无法设置开机自启动: ") + QString::fromStdString(e.what()));
        // The blocker keeps the revert to `!state` from emitting a signal, so a handler connected
        // to the box does not run again. The box then matches the real setting, which the failed
        // call left unchanged.
        const QSignalBlocker blocker(autostart_cb);
        autostart_cb->setChecked(!state);
    }
}

}  // namespace tavlo
