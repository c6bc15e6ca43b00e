// The real program, started as a user would start it: single instance, the crash path and a
// certificate that cannot be written. Each test has its own home, working and temporary
// directory, so the local socket and the debug log are its own.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// Upper bound in milliseconds for each process start, each process exit and, by default, each
// polling wait.
constexpr int start_timeout_ms = 30000;

// Tests use this to check how often a log line appeared, e.g. two wake-ups make the count of
// "Bringing window to front" equal 2.
int count_of(const QByteArray& text, const QByteArray& needle) {
    return text.count(needle);
}

class ShellProcessTest : public ::testing::Test {
  protected:
    // Every path below lives in this directory, so a test cannot go on without it.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Kills any copy a test left running and waits up to 5 s for each, so no program outlives the
    // directory it uses as its home.
    void TearDown() override {
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Home, config and temporary directory all point into the test directory, so the socket and
    // the debug log are this test's own. Any fault injection inherited from the runner is removed;
    // a test adds it back only through extra_environment.
    QProcess& start(const QStringList& extra_environment = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir_.path());
        environment.insert("XDG_CONFIG_HOME", dir_.path() + "/config");
        environment.insert("TMPDIR", dir_.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TAVLO_DISMISS_DIALOGS", "1");
        environment.remove("TAVLO_FAULT_INJECT");
        for (const auto& entry : extra_environment) {
            // Each entry is "NAME=value": the name is the text before the first '=' and the value
            // is everything after it, so "A=b=c" sets A to "b=c".
            environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
        }
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(dir_.path());
        process->setProcessChannelMode(QProcess::MergedChannels);
        // The index is the process's position before it is pushed, so the first start writes
        // console-0.txt and the second console-1.txt; console_and_log reads back in the same
        // numbering.
        process->setStandardOutputFile(console_path(static_cast<int>(processes_.size())));
        process->setProgram(QStringLiteral(TAVLO_EXECUTABLE));
        process->start();
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function. A
        // failed start is recorded, and the caller's later waits then fail.
        EXPECT_TRUE(process->waitForStarted(start_timeout_ms));
        processes_.push_back(std::move(process));
        // The reference stays valid as processes_ grows, because the vector holds unique_ptrs and
        // the QProcess itself never moves.
        return *processes_.back();
    }

    // The existence of this file is what wait_until_listening treats as the program being ready.
    QString socket_path() const { return dir_.path() + "/Tavlo_LocalServer"; }
    QByteArray log() const { return read(dir_.path() + "/tavlo_debug.log"); }
    // A missing or unreadable file gives an empty array, so a poll on a log that is not yet
    // written simply keeps waiting.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Polls until `done` holds; the program's own pace decides how long that takes.
    template <class Condition>
    static bool wait_until(Condition done, int timeout_ms = start_timeout_ms) {
        // Checks done first, so a condition that already holds returns at once. Otherwise it
        // checks again every 20 ms and gives up once more than timeout_ms has passed, about 1500
        // polls for 30000 ms.
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms) {
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }

    // Up once its local server listens; the window is shown right after.
    bool wait_until_listening(QProcess& process) {
        // The poll also ends when the process exits, so a failed start fails fast. The second
        // check then tells an exit apart from a listening server.
        const bool listening = wait_until(
            [&] { return process.state() != QProcess::Running || QFile::exists(socket_path()); });
        return listening && process.state() == QProcess::Running;
    }

    // What the program wrote on its console, together with the log it may be sent into.
    QByteArray console_and_log() const {
        QByteArray text;
        for (int i = 0; i < static_cast<int>(processes_.size()); ++i) {
            text += read(console_path(i));
        }
        return text + log();
    }
    QString console_path(int index) const {
        return dir_.path() + QStringLiteral("/console-%1.txt").arg(index);
    }

    // Counts are cumulative over the whole log, so callers pass a running total, as the garbage
    // test does with expected.
    bool wait_for_log(const QByteArray& line, int times) {
        return wait_until([&] { return count_of(log(), line) >= times; });
    }

    // Declared before processes_, so the processes are destroyed first and the directory is
    // removed last.
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(ShellProcessTest, ASecondCopyWakesTheFirstAndEndsWithZero) {
    auto& first = start();
    ASSERT_TRUE(wait_until_listening(first));

    // The first copy is listening, so this copy must find it, wake it and end on its own.
    auto& second = start();
    ASSERT_TRUE(second.waitForFinished(start_timeout_ms));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(wait_for_log("INFO - Bringing window to front", 1)) << log().toStdString();
    // Both copies write into the same log, so exactly one detection line proves only the second
    // copy took that path.
    EXPECT_EQ(count_of(log(), "INFO - Another instance detected. Sending wake-up signal."), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ShellProcessTest, GarbageOrSilentConnectionsOnlyBringTheWindowToTheFront) {
    auto& first = start();
    ASSERT_TRUE(wait_until_listening(first));
    // The length is given explicitly so that the bytes after the embedded zero byte are kept. The
    // last payload is 1 MiB.
    const QByteArray payloads[] = {"", QByteArray("\x00\x01garbage\xff", 11),
                                   QByteArray(1 << 20, 'x')};
    int expected = 0;
    for (const auto& payload : payloads) {
        QLocalSocket client;
        client.connectToServer(socket_path());
        ASSERT_TRUE(client.waitForConnected(5000));
        // The empty payload skips the write, so the server sees a client that connects and sends
        // nothing.
        if (!payload.isEmpty()) {
            client.write(payload);
            client.waitForBytesWritten(1000);
        }
        client.disconnectFromServer();
        ++expected;
        EXPECT_TRUE(wait_for_log("INFO - Bringing window to front", expected));
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(log().contains("CRITICAL"));
}

TEST_F(ShellProcessTest, AStaleSocketFromAKilledCopyDoesNotStopTheNextStart) {
    auto& killed = start();
    ASSERT_TRUE(wait_until_listening(killed));
    // On Unix, kill sends SIGKILL, so the program gets no chance to remove its socket.
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(socket_path())) << "a killed copy leaves its socket behind";

    auto& next = start();
    // Two lines, one from the killed copy and one from the next, because both write into the same
    // log.
    ASSERT_TRUE(wait_for_log("INFO - Application starting...", 2));
    // Short connects repeat until the next copy's server accepts on the same path, which shows the
    // stale socket was replaced.
    ASSERT_TRUE(wait_until([&] {
        QLocalSocket probe;
        probe.connectToServer(socket_path());
        return probe.waitForConnected(100);
    }));
    // The successful probe is itself a silent client, which, as the garbage test shows, brings the
    // window forward; that gives this first count.
    ASSERT_TRUE(wait_for_log("INFO - Bringing window to front", 1));
    EXPECT_EQ(next.state(), QProcess::Running);

    // A third copy must reach the live server and exit 0, which raises the count to 2.
    auto& third = start();
    ASSERT_TRUE(third.waitForFinished(start_timeout_ms));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(wait_for_log("INFO - Bringing window to front", 2));
}

TEST_F(ShellProcessTest, AFailureWhileTheWindowIsBuiltTakesTheCrashPath) {
    QFile::remove(dir_.path() + "/crash.log");
    // The failure must end the program by its own exit with code 1, not by a signal.
    auto& crashing = start({"TAVLO_FAULT_INJECT=main_window"});
    ASSERT_TRUE(crashing.waitForFinished(start_timeout_ms));
    EXPECT_EQ(crashing.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(crashing.exitCode(), 1);

    const QByteArray crash_log = read(dir_.path() + "/crash.log");
    EXPECT_TRUE(crash_log.contains("injected failure at main_window")) << crash_log.toStdString();
    EXPECT_EQ(count_of(log(), "CRITICAL - Critical application crash: "), 1) << log().toStdString();
    // The box was shown: the test seam reports what it closed (on the console, which the
    // server thread may already have sent into the log).
    const QByteArray console = console_and_log();
    EXPECT_TRUE(console.contains(
        "dismissed dialog: Critical Error: Application crashed:\ninjected failure at main_window"))
        << console.toStdString();
}

TEST_F(ShellProcessTest, ACertificateThatCannotBeWrittenGivesTheErrorBoxAndAWorkingWindow) {
    // A directory where the certificate file should go: writing it fails even for root.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("cert.pem"));
    auto& program = start();
    ASSERT_TRUE(wait_until_listening(program));
    EXPECT_TRUE(wait_for_log("ERROR - Failed to generate certs in init: ", 1));
    // Polled because the dismissal report reaches the console or the log at the program's own
    // pace.
    ASSERT_TRUE(wait_until([&] {
        return console_and_log().contains(
            "dismissed dialog: Error: Failed to initialize security certificates:");
    }));

    // The single-instance path still works after the certificate failure.
    auto& second = start();
    ASSERT_TRUE(second.waitForFinished(start_timeout_ms));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(wait_for_log("INFO - Bringing window to front", 1));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(ShellProcessTest, WithPort8000TakenTheWindowStillComesUp) {
    // Held here unless something else already holds it; taken either way.
    QTcpServer holder;
    holder.listen(QHostAddress::AnyIPv4, 8000);

    auto& program = start();
    ASSERT_TRUE(wait_until_listening(program));
    // The server thread must report the failure to bind while the window stays up and the local
    // server keeps listening.
    ASSERT_TRUE(wait_for_log("ERROR - Server thread error: ", 1)) << log().toStdString();
    EXPECT_TRUE(wait_until([&] { return QFile::exists(dir_.path() + "/server_error.log"); }));

    auto& second = start();
    ASSERT_TRUE(second.waitForFinished(start_timeout_ms));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(wait_for_log("INFO - Bringing window to front", 1));
    EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
