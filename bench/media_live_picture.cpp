// Live picture: 1920 x 1080 JPEG frames offered at 60 a second through gui_queue, drained by
// the pump on a 20 ms timer as the main window does. Prints frames shown per second, the GUI
// thread's longest busy stretch, and the decode cost per frame, full and at display size.
#include "app/ui/media/gui_event_pump.h"
#include "app/ui/media/image_decoding.h"
#include "app/ui/media/live_player.h"

#include "media_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace tavlo;
using media_bench::camera_picture;
using media_bench::ms_since;
using media_bench::thread_cpu_ms;

namespace {

// For each label size, this measures the mean thread CPU time over 40 rounds of a full decode
// followed by a smooth aspect-keeping scale, then 40 rounds of decode_image_fitted. The rounds
// cycle through the frames by i % size, so 40 rounds over 30 frames reuse 10 of them.
void print_decode_costs(const std::vector<QByteArray>& frames) {
    struct Target {
        const char* name;
        QSize label;
    };
    const Target targets[] = {{"1920x1080 label (maximised):", {1920, 1080}},
                              {"1280x720 label:", {1280, 720}},
                              {"960x540 label:", {960, 540}}};
    const int rounds = 40;
    for (const Target& target : targets) {
        double start = thread_cpu_ms();
        for (int i = 0; i < rounds; ++i) {
            QImage full = decode_image(frames[i % frames.size()]);
            // All three targets are 16:9, like the 1920x1080 frames, so KeepAspectRatio fills each
            // exactly; for example, the 1280x720 target yields 1280x720.
            QImage shown = full.scaled(target.label, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            (void)shown;
        }
        const double full_ms = (thread_cpu_ms() - start) / rounds;
        start = thread_cpu_ms();
        for (int i = 0; i < rounds; ++i) {
            QImage shown = decode_image_fitted(frames[i % frames.size()], target.label);
            (void)shown;
        }
        const double fitted_ms = (thread_cpu_ms() - start) / rounds;
        std::printf(
            "  CPU per frame, shown in a %-30s full decode + scale %6.2f ms, "
            "reduced decode %6.2f ms\n",
            target.name, full_ms, fitted_ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    std::vector<QByteArray> frames;
    // Seeds 0 to 29 give 30 different frames, which the producer cycles through.
    for (int i = 0; i < 30; ++i) {
        frames.push_back(camera_picture(1920, 1080, i));
    }
    std::printf("Machine load average %.1f\n", media_bench::load_average());
    std::printf("Live picture: %zu distinct 1920x1080 JPEG frames of about %lld KiB\n",
                frames.size(), static_cast<long long>(frames[0].size() / 1024));
    print_decode_costs(frames);

    GuiQueue gui_queue;
    ResponseQueue response_queue;
    QWidget main_window;
    GuiEventPump pump(gui_queue, response_queue, &main_window);

    const int offer_seconds = 5;
    const int offered_per_second = 60;
    std::atomic<bool> producing{true};
    std::thread phone([&] {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        for (int i = 0; i < offer_seconds * offered_per_second; ++i) {
            // 1'000'000 / 60 truncates to 16666 us, so frame i is due at i * 16666 us. The 300
            // frames end near 4.98 s.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 / 60) * i);
            const QByteArray& frame = frames[i % frames.size()];
            // toStdString copies the frame's bytes into the event.
            gui_queue.put(GuiEvent::live_frame(frame.toStdString()));
        }
        producing = false;
    });

    int frames_shown = 0;
    qint64 last_key = 0;
    double longest_run_ms = 0;
    double longest_run_cpu_ms = 0;
    double total_run_ms = 0;
    int runs = 0;
    QTimer check_timer;
    QObject::connect(&check_timer, &QTimer::timeout, [&] {
        const auto start = std::chrono::steady_clock::now();
        const double start_cpu_ms = thread_cpu_ms();
        pump.check_gui_queue();
        const double run_ms = ms_since(start);
        // The longest CPU time and the longest wall time are kept separately and may come from
        // different runs.
        longest_run_cpu_ms = std::max(longest_run_cpu_ms, thread_cpu_ms() - start_cpu_ms);
        longest_run_ms = std::max(longest_run_ms, run_ms);
        total_run_ms += run_ms;
        ++runs;
        // live_player() can be null before the first frame has been handled, so counting waits
        // until the player exists.
        if (LivePlayer* player = pump.live_player()) {
            // A maximised player on a 1080p screen; the offscreen screen is smaller.
            if (player->size() != QSize(1920, 1080)) {
                player->setGeometry(0, 0, 1920, 1080);
            }
            // The cache key changes only when the label gets a new pixmap, so this counts frames
            // actually displayed. That is at most one per pump run, so the 20 ms timer caps the
            // rate at 1000 / 20 = 50 frames a second.
            const qint64 key = player->image_label()->pixmap().cacheKey();
            if (key != last_key) {
                ++frames_shown;
                last_key = key;
            }
        }
        // The app quits only once the producer has finished and the queue is drained, so the last
        // frames are counted.
        if (!producing && gui_queue.size() == 0) {
            app.quit();
        }
    });

    // Longest stretch in which the event loop did not get round to a 1 ms probe timer: the
    // GUI thread's busy time as the user feels it, painting included.
    QElapsedTimer since_probe;
    double longest_gap_ms = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Each timeout records the time since the previous one and restarts the timer. Any gap
        // well over 1 ms is time the event loop spent on other work.
        longest_gap_ms = std::max(longest_gap_ms, since_probe.nsecsElapsed() / 1e6);
        since_probe.restart();
    });

    const auto started = std::chrono::steady_clock::now();
    check_timer.start(20);
    probe.start(1);
    // The probe clock starts just before exec, so the first gap is measured from the loop's start.
    since_probe.start();
    const double exec_start_cpu_ms = thread_cpu_ms();
    app.exec();
    const double gui_cpu_ms = thread_cpu_ms() - exec_start_cpu_ms;
    // The elapsed seconds, measured after exec returns, divide frames_shown. They include the
    // drain after the producer stops.
    const double seconds = ms_since(started) / 1000.0;
    phone.join();

    std::printf("  offered %d frames/s for %d s; shown %.1f frames/s (goal: up to 50)\n",
                offered_per_second, offer_seconds, frames_shown / seconds);
    std::printf(
        "  pump runs: %d, mean %.2f ms; longest %.2f ms wall, %.2f ms CPU (goal: under "
        "30 ms)\n",
        runs, total_run_ms / runs, longest_run_ms, longest_run_cpu_ms);
    std::printf("  longest gap between 1 ms event-loop probes: %.2f ms\n", longest_gap_ms);
    std::printf(
        "  GUI thread CPU while streaming: %.0f%% of one core (the rest of any wait is "
        "other processes on the machine)\n",
        100.0 * gui_cpu_ms / ms_since(started));
    return 0;
}
