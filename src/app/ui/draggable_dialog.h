#pragma once

#include <QDialog>
#include <QPoint>

#include <optional>

class QMouseEvent;

namespace tavlo {

// A frameless dialog has no title bar to grab, so it moves when dragged anywhere on its
// background with the left mouse button.
class DraggableDialog : public QDialog {
    Q_OBJECT

  public:
    explicit DraggableDialog(QWidget* parent = nullptr);

    // Where the pointer held the dialog, relative to its top-left corner; empty until a
    // left press.
    std::optional<QPoint> drag_position() const { return dragPosition; }

  protected:
    // A fixed width with word-wrapped labels: the height must follow from that width, not
    // from the wider width the labels would like.
    void fit_height_to_width();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    std::optional<QPoint> dragPosition;
};

}  // namespace tavlo
