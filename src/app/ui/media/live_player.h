#pragma once

#include "app/backend/server/shared_queues.h"

#include <QByteArray>
#include <QDialog>

class QLabel;
class QPushButton;
class QResizeEvent;

namespace tavlo {

// Plays a phone's camera stream: each frame scaled to the whole window, a transparent strip
// at the bottom with a status badge and a stop button that ends the stream on both sides.
class LivePlayer : public QDialog {
    Q_OBJECT

  public:
    LivePlayer(GuiQueue& gui_queue, ResponseQueue& response_queue, QWidget* parent = nullptr);

    void update_frame(const QByteArray& image_data);
    void stop_streaming();

    QLabel* image_label() const { return image_label_; }
    QWidget* controls() const { return controls_; }
    QPushButton* stop_button() const { return stop_button_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    GuiQueue& gui_queue_;
    ResponseQueue& response_queue_;
    QLabel* image_label_ = nullptr;
    QWidget* controls_ = nullptr;
    QPushButton* stop_button_ = nullptr;
};

}  // namespace tavlo
