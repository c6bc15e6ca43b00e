/*
 * Tests MainWindow built over a ShellBackend of fakes. Certificate generation is recorded and can
 * be made to throw, the server thread only runs an event loop, stopping it is counted and can run
 * a hook, and the local IP is fixed. The fixture moves the working directory, XDG_CONFIG_HOME and
 * TMPDIR into a temporary directory, so certificates, autostart entries and the local socket land
 * there. Tests cover widgets and painted colours, the QR code, certificate setup, the quit
 * sequence, the tray, the autostart box, repair commands on cmd_queue, and the single-instance
 * local server. ModalAnswerer answers and records modal dialogs; LogCapture collects log text.
 */
#include "app/ui/main_window.h"

#include "app/ui/qr_code_image.h"
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::ModalAnswerer;

// Stands in for the server thread: runs an event loop until stopped.
class FakeServerThread : public QThread {
  protected:
    // exec runs the thread's event loop until quit is called, so isRunning stays true until the
    // stop callback ends it.
    void run() override { exec(); }
};

// The queue is drained with try_take until it is empty, and each command's action is collected in
// order. Because the queue is emptied, a later call sees only commands queued after this one.
std::vector<std::string> actions_on(CommandQueue& queue) {
    std::vector<std::string> actions;
    while (auto command = queue.try_take()) {
        actions.emplace_back(command->message.at("action").as_string());
    }
    return actions;
}

// A window over fakes: no network, no console redirection, the working directory and the
// configuration home in a directory of the test.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(work_dir_.isValid());
        previous_dir_ = fs::current_path();
        // The working directory is moved before any window is built, because certificates are made
        // relative to it during construction.
        fs::current_path(work_dir_.path().toStdString());
        qputenv("XDG_CONFIG_HOME", (work_dir_.path() + "/config").toUtf8());
        had_tmpdir_ = qEnvironmentVariableIsSet("TMPDIR");
        previous_tmpdir_ = qgetenv("TMPDIR");
        // With TMPDIR set to the test directory, the local server's socket file is created there;
        // the stale-socket test builds its path the same way.
        qputenv("TMPDIR", work_dir_.path().toUtf8());
    }
    void TearDown() override {
        // The window is destroyed first, while the working directory and TMPDIR still match the
        // ones it was built with.
        window_.reset();
        if (had_tmpdir_) {
            qputenv("TMPDIR", previous_tmpdir_);
        } else {
            qunsetenv("TMPDIR");
        }
        fs::current_path(previous_dir_);
    }

    ShellBackend backend() {
        ShellBackend fake;
        // Each fake captures this and reads fixture fields when it is called. Setting
        // cert_failure_, local_ip_ or on_stop_ before make_window therefore changes what the
        // window sees.
        fake.generate_cert = [this](const fs::path& cert_path, const fs::path& key_path) {
            cert_calls_.push_back({cert_path, key_path});
            if (cert_failure_) {
                throw std::runtime_error(cert_failure_);
            }
        };
        fake.create_server_thread = [](QObject* parent) -> QThread* {
            auto* thread = new FakeServerThread();
            // Parenting the thread to the given object ties its lifetime to that object.
            thread->setParent(parent);
            return thread;
        };
        fake.stop_server_thread = [this](QThread& thread) {
            ++stop_calls_;
            // The hook runs before quit, so a test can inspect the window and the queue while the
            // stop is in progress. quit and wait then end the loop and block until the thread has
            // finished.
            if (on_stop_) {
                on_stop_();
            }
            thread.quit();
            thread.wait();
        };
        fake.get_local_ip = [this] { return local_ip_; };
        return fake;
    }

    MainWindow& make_window() {
        // The new window is constructed before the assignment destroys any earlier one, so both
        // exist briefly.
        window_ = std::make_unique<MainWindow>(queues_, backend());
        return *window_;
    }

    fs::path work_path() const { return work_dir_.path().toStdString(); }

    QTemporaryDir work_dir_;
    fs::path previous_dir_;
    bool had_tmpdir_ = false;
    QByteArray previous_tmpdir_;
    SharedQueues queues_;
    std::string local_ip_ = "192.168.1.23";
    const char* cert_failure_ = nullptr;
    std::vector<std::pair<fs::path, fs::path>> cert_calls_;
    int stop_calls_ = 0;
    std::function<void()> on_stop_;
    std::unique_ptr<MainWindow> window_;
};

QLabel* label_with_text(QWidget& window, const QString& text) {
    for (auto* label : window.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

TEST_F(MainWindowTest, BuildsEveryWidgetWithItsTextAndName) {
    auto& window = make_window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("QuenfoldTavlo - 服务端"));
    EXPECT_EQ(window.size(), QSize(420, 580));
    // A 20 ms timer that is already running after construction, like the server thread checked
    // below.
    EXPECT_EQ(window.check_timer()->interval(), 20);
    EXPECT_TRUE(window.check_timer()->isActive());
    EXPECT_FALSE(window.windowIcon().isNull()) << "assets/icon.png is found from the source tree";

    auto* title = label_with_text(window, QStringLiteral("TAVLO"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().pointSize(), 24);
    EXPECT_TRUE(title->font().bold());
    auto* subtitle = label_with_text(window, QStringLiteral("Tavlo系统"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->font().pointSize(), 12);
    EXPECT_FALSE(subtitle->font().bold());
    EXPECT_NE(label_with_text(window, QStringLiteral("请使用手机扫描二维码连接")), nullptr);
    EXPECT_NE(label_with_text(window, QStringLiteral("Version: v2.0.0")), nullptr);

    EXPECT_EQ(window.status_label->text(), QStringLiteral("● 系统运行中"));
    EXPECT_EQ(window.status_label->font().pointSize(), 11);
    EXPECT_EQ(window.qr_label->size(), QSize(220, 220));
    EXPECT_EQ(window.autostart_cb->text(), QStringLiteral("开机自启动"));
    EXPECT_EQ(window.repair_btn->text(), QStringLiteral("环境修复"));
    EXPECT_EQ(window.repair_btn->objectName(), QStringLiteral("repairBtn"));
    EXPECT_EQ(window.repair_btn->toolTip(), QStringLiteral("重置 Office 环境"));
    EXPECT_EQ(window.minimize_btn->text(), QStringLiteral("最小化"));
    EXPECT_EQ(window.minimize_btn->objectName(), QStringLiteral("minimizeBtn"));
    ASSERT_NE(window.findChild<QFrame*>(QStringLiteral("card")), nullptr);

    // The server thread is started by construction.
    ASSERT_NE(window.server_thread(), nullptr);
    EXPECT_TRUE(window.server_thread()->isRunning());
}

TEST_F(MainWindowTest, StyleSheetsPaintTheDarkPalette) {
    auto& window = make_window();
    window.show();
    const QImage shot = window.grab().toImage();
    // Pixel (3,3) samples the window background. The card is sampled 12 pixels in from its left
    // edge, and each button on its top edge, where the border is painted.
    EXPECT_EQ(shot.pixelColor(3, 3), QColor("#0f172a"));
    auto* card = window.findChild<QFrame*>(QStringLiteral("card"));
    const QPoint inside_card = card->mapTo(&window, QPoint(12, card->height() / 2));
    EXPECT_EQ(shot.pixelColor(inside_card), QColor("#1e293b"));
    const QPoint repair_edge =
        window.repair_btn->mapTo(&window, QPoint(window.repair_btn->width() / 2, 0));
    EXPECT_EQ(shot.pixelColor(repair_edge), QColor("#f59e0b"))
        << "amber border of the repair button";
    const QPoint minimize_edge =
        window.minimize_btn->mapTo(&window, QPoint(window.minimize_btn->width() / 2, 0));
    EXPECT_EQ(shot.pixelColor(minimize_edge), QColor("#3b82f6"));
}

class QrCodeTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

// The code in the window is read back module by module and must hold the URL label's text.
TEST_P(QrCodeTest, PictureHoldsTheAddressShownBelowIt) {
    // Set before make_window, because the backend's get_local_ip is read during construction.
    local_ip_ = GetParam();
    auto& window = make_window();
    // The URL is built from the fake IP and port 8000, and the label must show the same text as
    // server_url.
    const QString expected = QStringLiteral("https://%1:8000").arg(QString::fromLatin1(GetParam()));
    EXPECT_EQ(window.server_url(), expected);
    EXPECT_EQ(window.url_label->text(), expected);

    // At LOW error correction these URLs fit version 2, which has 25 modules per side.
    // draw_qr_code renders 290 pixels, which is 29 modules including a two-module border on each
    // side, at 10 pixels each. The label shows it scaled to 200 pixels, so each module is 200/29,
    // about 6.9 pixels.
    const auto code = encode_qr_code(expected.toStdString());
    EXPECT_EQ(code.getErrorCorrectionLevel(), qrcodegen::QrCode::Ecc::LOW);
    EXPECT_EQ(code.getVersion(), 2);
    EXPECT_EQ(code.getSize(), 25);
    EXPECT_EQ(draw_qr_code(code).size(), QSize(290, 290));

    const QImage shown = window.qr_label->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(200, 200));
    const double module_px = 200.0 / 29;
    // The loops run from -2 to 26 to cover the border as well. Each sample point (x + 2.5) *
    // module_px is a module's centre; for example, module 0 is sampled at about 17 pixels.
    // getModule is false outside the symbol, so the border must read light, and lightness below
    // 128 separates dark from light after scaling.
    for (int y = -2; y < 27; ++y) {
        for (int x = -2; x < 27; ++x) {
            const QColor colour =
                shown.pixelColor(int((x + 2.5) * module_px), int((y + 2.5) * module_px));
            const bool dark = colour.lightness() < 128;
            const bool expected_dark = code.getModule(x, y);  // false outside the symbol
            ASSERT_EQ(dark, expected_dark) << "module " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, QrCodeTest,
                         ::testing::Values("127.0.0.1", "10.0.0.5", "192.168.100.200",
                                           "172.16.254.254"));

// Exactly one generate_cert call is made, during construction, with cert.pem and key.pem in the
// working directory, and the certificate path is logged at INFO.
TEST_F(MainWindowTest, CertificateIsMadeInTheWorkingDirectoryOfADevelopmentRun) {
    LogCapture log;
    make_window();
    ASSERT_EQ(cert_calls_.size(), 1u);
    EXPECT_EQ(cert_calls_[0].first, work_path() / "cert.pem");
    EXPECT_EQ(cert_calls_[0].second, work_path() / "key.pem");
    EXPECT_NE(log.text().find("INFO - Generating certs at: " + (work_path() / "cert.pem").string()),
              std::string::npos)
        << log.text();
}

TEST_F(MainWindowTest, CertificateFailureShowsTheErrorBoxAndTheWindowStillComesUp) {
    LogCapture log;
    cert_failure_ = "Permission denied";
    // The queued accept answers the error box; without it the modal box would block construction.
    ModalAnswerer answerer({ModalAnswerer::accept()});
    // Construction continues after the failure: one "Error" box shows the exception text after a
    // fixed prefix, an ERROR line is logged, the server thread still runs and the URL is shown.
    auto& window = make_window();

    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(answerer.seen()[0].text,
              QStringLiteral("Failed to initialize security certificates:\nPermission denied"));
    EXPECT_NE(log.text().find("ERROR - Failed to generate certs in init: Permission denied"),
              std::string::npos);
    EXPECT_TRUE(window.server_thread()->isRunning());
    EXPECT_EQ(window.url_label->text(), QStringLiteral("https://192.168.1.23:8000"));
}

struct QuitCase {
    const char* name;
    bool hidden_first;
};

class QuitSequenceTest : public MainWindowTest, public ::testing::WithParamInterface<QuitCase> {};

// force_quit is posted with a zero timer so that it runs inside QApplication::exec, which must
// return 0. The stop hook records the status text and style while stopping, and checks that "stop"
// is already queued. The log must show closing, then stopping, then quitting, and the window must
// end hidden.
TEST_P(QuitSequenceTest, StopsWorkerAndServerThenEndsTheLoopWithZero) {
    auto& window = make_window();
    window.show();
    if (GetParam().hidden_first) {
        // close only hides the window, as the test below checks, so quitting starts from a hidden
        // window here.
        window.close();  // to the tray
        ASSERT_FALSE(window.isVisible());
    }
    QString status_while_stopping;
    QString style_while_stopping;
    on_stop_ = [&] {
        status_while_stopping = window.status_label->text();
        style_while_stopping = window.status_label->styleSheet();
        EXPECT_EQ(actions_on(queues_.cmd_queue), std::vector<std::string>{"stop"})
            << "the worker is told before the server is stopped";
    };
    LogCapture log;

    QTimer::singleShot(0, &window, [&] { window.force_quit(); });
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(window.is_quitting());
    EXPECT_EQ(stop_calls_, 1);
    EXPECT_FALSE(window.server_thread()->isRunning());
    EXPECT_EQ(status_while_stopping, QStringLiteral("🔴 正在停止服务..."));
    EXPECT_EQ(style_while_stopping, QStringLiteral("color: #d32f2f; font-weight: bold;"));
    const auto text = log.text();
    const auto closing = text.find("INFO - Application closing...");
    const auto stopping = text.find("INFO - Stopping server thread...");
    const auto quitting = text.find("INFO - Calling QApplication quit...");
    ASSERT_NE(closing, std::string::npos) << text;
    EXPECT_LT(closing, stopping);
    EXPECT_LT(stopping, quitting);
    EXPECT_NE(quitting, std::string::npos);
    EXPECT_FALSE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(FromWindowState, QuitSequenceTest,
                         ::testing::Values(QuitCase{"shown", false}, QuitCase{"hidden", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the server thread has already ended, quitting makes no stop call and logs no stop line, but
// still queues "stop" for the worker.
TEST_F(MainWindowTest, QuitWithAServerThreadThatAlreadyEndedDoesNotStopIt) {
    auto& window = make_window();
    window.server_thread()->quit();
    window.server_thread()->wait();
    LogCapture log;
    QTimer::singleShot(0, &window, [&] { window.force_quit(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(stop_calls_, 0);
    EXPECT_EQ(log.text().find("Stopping server thread..."), std::string::npos);
    EXPECT_EQ(actions_on(queues_.cmd_queue), std::vector<std::string>{"stop"});
}

// Both the minimise button and close only hide the window: nothing is queued, the thread keeps
// running and is_quitting stays false.
TEST_F(MainWindowTest, EveryCloseButTheQuitEntryHidesToTheTray) {
    auto& window = make_window();
    window.show();
    window.minimize_btn->click();
    EXPECT_FALSE(window.isVisible());
    window.show();
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.is_quitting());
    EXPECT_EQ(stop_calls_, 0);
    EXPECT_TRUE(window.server_thread()->isRunning());
    EXPECT_EQ(queues_.cmd_queue.size(), 0u);
}

TEST_F(MainWindowTest, TrayHasTwoEntriesAndOnlyAPlainClickToggles) {
    auto& window = make_window();
    ASSERT_NE(window.tray_icon(), nullptr);
    EXPECT_FALSE(window.tray_icon()->icon().isNull());
    const auto entries = window.tray_icon()->contextMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("显示主界面"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("退出程序"));

    window.show();
    // None of these activation reasons changes a visible window.
    for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick,
                        QSystemTrayIcon::Context, QSystemTrayIcon::Unknown}) {
        window.on_tray_icon_activated(reason);
        EXPECT_TRUE(window.isVisible()) << reason;
    }
    // Only Trigger toggles visibility. A minimised window counts as visible, so the first Trigger
    // hides it, DoubleClick leaves it hidden, and the next Trigger shows it again.
    window.showMinimized();
    window.on_tray_icon_activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible()) << "a minimised window counts as visible and is hidden";
    window.on_tray_icon_activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isVisible());
    window.on_tray_icon_activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());

    window.hide();
    entries[0]->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.is_quitting());

    // The quit entry runs the full quit sequence, which ends the event loop, so it is triggered
    // from inside exec.
    QTimer::singleShot(0, &window, [&] { entries[1]->trigger(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(window.is_quitting());
    EXPECT_EQ(stop_calls_, 1);
}

class AutostartSwitchTest : public MainWindowTest {
  protected:
    // The entry path lies under the XDG_CONFIG_HOME that the fixture set.
    fs::path entry() const { return work_path() / "config" / "autostart" / "Tavlo.desktop"; }
};

TEST_F(AutostartSwitchTest, TickingWritesTheEntryAndUntickingRemovesIt) {
    LogCapture log;
    auto& window = make_window();
    EXPECT_FALSE(window.autostart_cb->isChecked());
    // The box starts unchecked and writing nothing shows that setting the initial state does not
    // call enable or disable.
    EXPECT_FALSE(fs::exists(entry())) << "the initial state writes nothing";

    window.autostart_cb->setChecked(true);
    ASSERT_TRUE(fs::exists(entry()));
    std::ifstream in(entry());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The Exec line must hold this process's own executable, read through /proc/self/exe, in
    // quotes. Exactly one dev-mode warning is logged.
    const auto exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(text.find("\nExec=\"" + exe + "\"\n"), std::string::npos) << text;
    EXPECT_EQ(
        test::count_of(log.text(),
                       "WARNING - Autostart enabled in dev mode - might not work as expected."),
        1);

    window.autostart_cb->setChecked(false);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos);
}

// Any existing entry, whatever it points at, ticks the box at construction. The entry is removed
// before unticking, and unticking still logs no ERROR.
TEST_F(AutostartSwitchTest, AnExistingEntryTicksTheBoxAtStart) {
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << "[Desktop Entry]\nExec=/somewhere/else\n";
    auto& window = make_window();
    EXPECT_TRUE(window.autostart_cb->isChecked());
    fs::remove(entry());
    LogCapture log;
    window.autostart_cb->setChecked(false);  // already gone: no failure, no message
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos);
}

TEST_F(AutostartSwitchTest, AFailedSwitchReportsAndSetsTheBoxBack) {
    auto& window = make_window();
    // Nothing can be written: a file stands where the autostart directory would be.
    fs::create_directories(work_path() / "config");
    // A regular file named autostart stands where the autostart directory would be created, so the
    // switch cannot write.
    std::ofstream(work_path() / "config" / "autostart") << "in the way";
    int toggles = 0;
    QObject::connect(window.autostart_cb, &QCheckBox::toggled, [&] { ++toggles; });
    LogCapture log;

    ModalAnswerer answerer({ModalAnswerer::accept()});
    // Ticking shows one error box whose text starts with a fixed prefix, puts the box back to
    // unchecked, and logs one ERROR line.
    window.autostart_cb->setChecked(true);

    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("无法设置开机自启动: ")))
        << answerer.seen()[0].text.toStdString();
    EXPECT_FALSE(window.autostart_cb->isChecked());
    EXPECT_EQ(toggles, 1) << "setting the box back sends no signal";
    EXPECT_EQ(test::count_of(log.text(), "ERROR - Failed to toggle autostart: "), 1);
}

struct RepairCase {
    const char* name;
    // Answers are given in order to successive modal dialogs. expected_dialogs lists the titles
    // those dialogs must have, in order.
    std::vector<ModalAnswerer::Answer> answers;
    std::vector<std::string> expected_actions;
    std::vector<QString> expected_dialogs;
};

// The same window serves every case, and actions_on drains the queue, so each case sees only its
// own commands. Cancel or Escape on the confirmation queues nothing and shows only that dialog.
// Confirming queues one "repair" and then shows a notice that also needs an answer. The escape
// lambda is itself an Answer that acts on the dialog.
TEST_F(MainWindowTest, RepairPutsOneCommandOnlyAfterConfirmation) {
    auto& window = make_window();
    auto escape = [](QDialog& dialog) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
    };
    const RepairCase cases[] = {
        {"cancel", {ModalAnswerer::reject()}, {}, {"确认修复环境"}},
        {"escape", {escape}, {}, {"确认修复环境"}},
        {"confirm",
         {ModalAnswerer::accept(), ModalAnswerer::accept()},
         {"repair"},
         {"确认修复环境", "指令已发送"}},
    };
    for (const auto& c : cases) {
        ModalAnswerer answerer(c.answers);
        window.repair_environment();
        EXPECT_EQ(actions_on(queues_.cmd_queue), c.expected_actions) << c.name;
        std::vector<QString> titles;
        for (const auto& seen : answerer.seen()) {
            titles.push_back(seen.title);
        }
        EXPECT_EQ(titles, c.expected_dialogs) << c.name;
    }
}

TEST_F(MainWindowTest, RepairButtonTwiceQueuesTwoCommands) {
    auto& window = make_window();
    // Each click goes through the same confirmation path, so each needs two answers, and two
    // clicks queue two commands.
    for (int i = 0; i < 2; ++i) {
        ModalAnswerer answerer({ModalAnswerer::accept(), ModalAnswerer::accept()});
        window.repair_btn->click();
    }
    EXPECT_EQ(actions_on(queues_.cmd_queue), (std::vector<std::string>{"repair", "repair"}));
}

TEST_F(MainWindowTest, RepairFailureShowsTheErrorDialog) {
    auto& window = make_window();
    ::setenv("TAVLO_FAULT_INJECT", "repair_command", 1);
    ModalAnswerer answerer({ModalAnswerer::accept(), ModalAnswerer::accept()});
    window.repair_environment();
    ::unsetenv("TAVLO_FAULT_INJECT");
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, QStringLiteral("错误"));
    EXPECT_EQ(answerer.seen()[1].class_name, QStringLiteral("tavlo::CustomMessageDialog"));
    EXPECT_EQ(queues_.cmd_queue.size(), 0u);
}

class SingleInstanceTest : public MainWindowTest {
  protected:
    // Connects as a later start would, sends `bytes` and lets the window handle it.
    void connect_and_send(const QByteArray& bytes) {
        QLocalSocket client;
        // The client connects the way a later start would. Timeouts are 5 seconds, and the test
        // stops at once if the connection fails.
        client.connectToServer(QString::fromLatin1(MainWindow::local_server_name));
        ASSERT_TRUE(client.waitForConnected(5000)) << client.errorString().toStdString();
        if (!bytes.isEmpty()) {
            client.write(bytes);
            client.waitForBytesWritten(5000);
        }
        client.disconnectFromServer();
        // Events are processed up to 200 times while a connection is still pending, then once more
        // so the window's handler for the accepted connection has run.
        for (int i = 0; i < 200 && window_->local_server()->hasPendingConnections(); ++i) {
            QApplication::processEvents();
        }
        QApplication::processEvents();
    }
};

TEST_F(SingleInstanceTest, AnyConnectionBringsTheWindowToTheFront) {
    auto& window = make_window();
    // The local server is only started by an explicit init_single_instance call, not by
    // construction.
    window.init_single_instance();
    ASSERT_TRUE(window.local_server()->isListening());

    // A text message, an empty payload and 4096 bytes of 0xff all bring the window to the front,
    // so the content is not checked.
    const QByteArray payloads[] = {"WAKE_UP", "", QByteArray(4096, '\xff')};
    for (const auto& payload : payloads) {
        // Minimised and then hidden, so each connection must both show the window and clear the
        // minimised state.
        window.showMinimized();
        window.hide();
        LogCapture log;
        connect_and_send(payload);
        EXPECT_NE(log.text().find("INFO - Bringing window to front"), std::string::npos)
            << payload.size();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    }
}

TEST_F(SingleInstanceTest, AStaleSocketIsClearedAndAListenFailureIsLogged) {
    // A socket bound and never removed, as a copy that was killed leaves it.
    const auto socket_path = (work_path() / MainWindow::local_server_name).string();
    {
        // The socket is bound and closed without being unlinked, which leaves its file at the
        // server's path.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // strncpy copies at most size minus one bytes, and the zero-initialised last byte stays as
        // the terminator.
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(socket_path));
    auto& window = make_window();
    window.init_single_instance();
    // The stale file must be cleared so that listening succeeds.
    EXPECT_TRUE(window.local_server()->isListening());

    // Something that is not a socket holds the name and cannot be removed: logged, and the
    // window goes on.
    window_.reset();
    fs::remove(socket_path);
    fs::create_directories(fs::path(socket_path) / "occupied");
    LogCapture log;
    auto& second = make_window();
    second.init_single_instance();
    EXPECT_FALSE(second.local_server()->isListening());
    EXPECT_NE(log.text().find("ERROR - Failed to start local server: "), std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace tavlo
