#pragma once

#include "app/backend/server/shared_queues.h"
#include "app/ui/media/screen_geometry.h"

#include <QByteArray>
#include <QPointer>

#include <memory>

class QWidget;

namespace tavlo {

class DrawingOverlay;
class ImageViewer;
class LivePlayer;

// The one road by which phone content reaches the PC screen. The main window's 20 ms timer
// calls check_gui_queue; each run takes every waiting event, routes it to the media windows
// in queue order and shows at most one live frame, the newest of the run.
class GuiEventPump {
  public:
    // `parent_window` (the main window) becomes the Qt parent of every media window.
    GuiEventPump(GuiQueue& gui_queue, ResponseQueue& response_queue, QWidget* parent_window,
                 std::shared_ptr<const ScreenGeometry> screen = primary_screen_geometry());
    ~GuiEventPump();
    GuiEventPump(const GuiEventPump&) = delete;
    GuiEventPump& operator=(const GuiEventPump&) = delete;

    void check_gui_queue();
    void show_image(const QByteArray& image_data);
    void show_live_frame(const QByteArray& image_data);

    // The windows opened last, or null when none was opened or it was deleted.
    ImageViewer* viewer() const;
    LivePlayer* live_player() const;
    DrawingOverlay* drawing_overlay() const;
    bool should_ignore_live() const { return should_ignore_live_; }

  private:
    void handle_image_control(const boost::json::object& message);
    void handle_draw(const boost::json::object& message);

    GuiQueue& gui_queue_;
    ResponseQueue& response_queue_;
    QWidget* parent_window_;
    std::shared_ptr<const ScreenGeometry> screen_;
    QPointer<ImageViewer> viewer_;
    QPointer<LivePlayer> live_player_;
    QPointer<DrawingOverlay> drawing_overlay_;
    bool should_ignore_live_ = false;
};

}  // namespace tavlo
