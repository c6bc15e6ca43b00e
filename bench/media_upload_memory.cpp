// Memory after many uploads: 200 pictures of 12 megapixels shown one after another, each in
// its own pump run as uploads arrive. Resident memory must level off, not grow with the
// count.
#include "app/ui/media/gui_event_pump.h"
#include "app/ui/media/image_viewer.h"

#include "media_bench_support.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

using namespace tavlo;
using media_bench::camera_picture;
using media_bench::ms_since;
using media_bench::resident_mib;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    // The photos are 4000x3000 and 3000x4000 at quality 90. upload % 2 alternates them, so odd
    // uploads use the portrait photo and even uploads the landscape one.
    const QByteArray photos[] = {camera_picture(4000, 3000, 1, 90),
                                 camera_picture(3000, 4000, 2, 90)};
    GuiQueue gui_queue;
    ResponseQueue response_queue;
    QWidget main_window;
    GuiEventPump pump(
        gui_queue, response_queue, &main_window,
        std::make_shared<FixedScreenGeometry>(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)));

    std::printf("Machine load average %.1f\n", media_bench::load_average());
    std::printf("Uploads: 12-megapixel JPEG photos (%lld KiB), one pump run each\n",
                static_cast<long long>(photos[0].size() / 1024));
    std::printf("  before any upload: %.0f MiB resident\n", resident_mib());
    const auto started = std::chrono::steady_clock::now();
    for (int upload = 1; upload <= 200; ++upload) {
        gui_queue.put(GuiEvent::image_upload(photos[upload % 2].toStdString(), "photo.jpg"));
        // One put followed by one check_gui_queue gives each picture its own pump run, as when
        // uploads arrive apart.
        pump.check_gui_queue();
        // The events posted during the run are handled before memory is sampled.
        QApplication::processEvents();
        // Reports are printed after uploads 1, 10, 50, 100, 150 and 200.
        if (upload == 1 || upload == 10 || upload % 50 == 0) {
            std::printf("  after %3d uploads: %.0f MiB resident, %lld viewer(s) alive\n", upload,
                        resident_mib(),
                        static_cast<long long>(main_window.findChildren<ImageViewer*>().size()));
        }
    }
    // The mean is taken over all 200 uploads, including the event processing after each one.
    std::printf("  %.0f ms per upload (decode, fit, smooth scale)\n", ms_since(started) / 200);
    return 0;
}
