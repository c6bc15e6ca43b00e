// Drawing: 2000 points a second offered through gui_queue and painted by the pump on its
// 20 ms timer onto a full-screen overlay. Prints whether the queue grows and the time per
// point.
#include "app/ui/media/drawing_overlay.h"
#include "app/ui/media/gui_event_pump.h"

#include "media_bench_support.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <boost/json/object.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace tavlo;
using media_bench::ms_since;
using media_bench::thread_cpu_ms;

namespace {

// Every 200th point is a "start" and the rest are "move". For example, index 400 starts a stroke
// at t = 0.2. x and y stay within 0.1 to 0.9, because 0.5 plus or minus 0.4 times factors bounded
// by 1. The colour is red for indices 0–499 of each thousand and blue for 500–999.
GuiEvent draw_event(int index) {
    boost::json::object payload;
    payload["state"] = index % 200 == 0 ? "start" : "move";
    const double t = index / 2000.0;
    payload["x"] = 0.5 + 0.4 * std::cos(t * 3.0) * std::sin(t * 0.7);
    payload["y"] = 0.5 + 0.4 * std::sin(t * 5.0);
    payload["color"] = index % 1000 < 500 ? "#ff0000" : "#3b82f6";
    payload["width"] = 6;
    boost::json::object message;
    message["action"] = "draw";
    message["data"] = std::move(payload);
    return GuiEvent::with_message("draw", std::move(message));
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is used only when no platform is set, so the benchmark runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    GuiQueue gui_queue;
    ResponseQueue response_queue;
    QWidget main_window;
    // The screen geometry is given as fixed rectangles, so the overlay does not take its size from
    // the offscreen screen.
    GuiEventPump pump(
        gui_queue, response_queue, &main_window,
        std::make_shared<FixedScreenGeometry>(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)));

    const int seconds = 5;
    const int points_per_second = 2000;
    const int total_points = seconds * points_per_second;
    std::atomic<bool> producing{true};
    std::thread phone([&] {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        // Points arrive a millisecond apart in pairs, as a fast finger on a phone sends them.
        for (int i = 0; i < total_points; i += 2) {
            // Sleeping until an absolute time keeps a late wake-up from delaying every later pair.
            // For example, points 10 and 11 are due at 5 ms, and the 5000 pairs span 5 s.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000) * (i / 2));
            gui_queue.put(draw_event(i));
            gui_queue.put(draw_event(i + 1));
        }
        // The GUI thread's timer reads this flag, so it must be atomic.
        producing = false;
    });

    std::size_t largest_queue = 0;
    std::size_t queue_at_first_second = 0;
    std::size_t queue_at_last_second = 0;
    double pump_ms = 0;
    double pump_cpu_ms = 0;
    double longest_run_ms = 0;
    int runs = 0;
    const auto started = std::chrono::steady_clock::now();
    QTimer check_timer;
    QObject::connect(&check_timer, &QTimer::timeout, [&] {
        // The size is read before the pump drains the queue, so it is the backlog gathered over
        // the 20 ms since the last run.
        const std::size_t waiting = gui_queue.size();
        largest_queue = std::max(largest_queue, waiting);
        const double elapsed_s = ms_since(started) / 1000;
        if (elapsed_s < 1.0) {
            queue_at_first_second = std::max(queue_at_first_second, waiting);
        } else if (elapsed_s > seconds - 1.0 && producing) {
            queue_at_last_second = std::max(queue_at_last_second, waiting);
        }
        const auto start = std::chrono::steady_clock::now();
        const double start_cpu_ms = thread_cpu_ms();
        pump.check_gui_queue();
        const double run_ms = ms_since(start);
        // The CPU figure leaves out time the thread spent waiting for a core, which the wall
        // figure includes.
        pump_cpu_ms += thread_cpu_ms() - start_cpu_ms;
        pump_ms += run_ms;
        longest_run_ms = std::max(longest_run_ms, run_ms);
        ++runs;
        // The app quits only after the producer is done and the queue is empty, so every point has
        // been painted before the figures are printed.
        if (!producing && gui_queue.size() == 0) {
            app.quit();
        }
    });
    check_timer.start(20);
    // CPU over the whole exec also counts painting done between pump runs.
    const double exec_start_cpu_ms = thread_cpu_ms();
    app.exec();
    const double gui_cpu_ms = thread_cpu_ms() - exec_start_cpu_ms;
    phone.join();

    std::printf("Machine load average %.1f\n", media_bench::load_average());
    std::printf("Drawing: %d points/s for %d s onto a 1920x1080 overlay, pen 6 px\n",
                points_per_second, seconds);
    std::printf(
        "  events waiting at a pump run: largest %zu; in the first second %zu, in the "
        "last second %zu (no growth: the two match)\n",
        largest_queue, queue_at_first_second, queue_at_last_second);
    std::printf(
        "  pump time per point %.1f us wall, %.1f us CPU; longest run %.2f ms over %d "
        "runs\n",
        pump_ms * 1000 / total_points, pump_cpu_ms * 1000 / total_points, longest_run_ms, runs);
    std::printf("  overlay opened: %s\n", pump.drawing_overlay() ? "yes" : "no");
    std::printf(
        "  GUI thread CPU while streaming: %.0f%% of one core (the rest of any wait is "
        "other processes on the machine)\n",
        100.0 * gui_cpu_ms / ms_since(started));
    return 0;
}
