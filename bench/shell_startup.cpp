// Start-up figures of the real program on the offscreen platform: the time from process start
// to the shown window, with and without certificate generation, and the resident memory of
// the idle program with no phone connected.
//
// "Listening" is when the single-instance socket appears, the step right before the window
// is shown; "window up" is when a wake-up sent at that moment has been handled, which needs
// the shown window's event loop to run.
//
// Usage: bench_shell_startup [path of tavlo]   (default: the tavlo of this build)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int runs_per_case = 5;
constexpr int idle_settle_ms = 3000;

struct StartFigures {
    double listening_ms = 0;
    double window_up_ms = 0;
};

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ProgramRun {
  public:
    ProgramRun(const QString& program, const QString& home, const QString& working_directory)
        : home_(home) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("TMPDIR", home);
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(working_directory);
        process_.setProgram(program);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
    }
    ~ProgramRun() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    StartFigures start() {
        QFile::remove(home_ + "/Tavlo_LocalServer");
        QElapsedTimer clock;
        clock.start();
        process_.start();
        StartFigures figures;
        while (!QFile::exists(home_ + "/Tavlo_LocalServer")) {
            QThread::usleep(200);
        }
        figures.listening_ms = clock.nsecsElapsed() / 1e6;
        const int woken_before = log().count("Bringing window to front");
        // The file appears at bind, a moment before the server accepts.
        QLocalSocket socket;
        for (;;) {
            socket.connectToServer(home_ + "/Tavlo_LocalServer");
            if (socket.waitForConnected(1000)) {
                break;
            }
            QThread::usleep(200);
        }
        socket.write("WAKE_UP");
        socket.waitForBytesWritten(1000);
        while (log().count("Bringing window to front") == woken_before) {
            QThread::usleep(200);
        }
        figures.window_up_ms = clock.nsecsElapsed() / 1e6;
        return figures;
    }

    qint64 resident_kib() const {
        const QByteArray status =
            read_file(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        for (const auto& line : status.split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').front().toLongLong();
            }
        }
        return -1;
    }

    QByteArray log() const { return read_file(home_ + "/tavlo_debug.log"); }

  private:
    QString home_;
    QProcess process_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_case(const char* name, const std::vector<StartFigures>& runs) {
    std::vector<double> listening;
    std::vector<double> window_up;
    for (const auto& run : runs) {
        listening.push_back(run.listening_ms);
        window_up.push_back(run.window_up_ms);
    }
    std::printf(
        "%-32s listening median %7.1f ms (min %7.1f)   window up median %7.1f ms (min %7.1f)\n",
        name, median(listening), *std::min_element(listening.begin(), listening.end()),
        median(window_up), *std::min_element(window_up.begin(), window_up.end()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TAVLO_EXECUTABLE);
    std::printf("Start-up of %s on the offscreen platform, %d runs each\n",
                program.toLocal8Bit().constData(), runs_per_case);

    std::vector<StartFigures> with_generation;
    std::vector<StartFigures> without_generation;
    for (int i = 0; i < runs_per_case; ++i) {
        QTemporaryDir home;
        {
            ProgramRun fresh(program, home.path(), home.path());  // no cert.pem yet: makes one
            with_generation.push_back(fresh.start());
        }
        ProgramRun again(program, home.path(),
                         home.path());  // the files from the first run are there
        without_generation.push_back(again.start());
    }
    print_case("with certificate generation", with_generation);
    print_case("without certificate generation", without_generation);

    QTemporaryDir home;
    ProgramRun idle(program, home.path(), home.path());
    idle.start();
    QThread::msleep(idle_settle_ms);
    const bool serving = !idle.log().contains("Server thread error");
    std::printf("idle resident memory after %d ms, no phone: %.1f MiB (%lld KiB)%s\n",
                idle_settle_ms, idle.resident_kib() / 1024.0,
                static_cast<long long>(idle.resident_kib()),
                serving ? "" : "  [server did not start: port 8000 taken?]");
    return 0;
}
