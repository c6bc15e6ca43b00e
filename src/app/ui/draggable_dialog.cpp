/*
 * Makes a frameless dialog movable. A left press stores the pointer's offset from the frame's
 * top-left corner, and each later move with only the left button held puts that corner at the
 * pointer minus the offset.
 */
#include "app/ui/draggable_dialog.h"

#include <QMouseEvent>

namespace tavlo {

DraggableDialog::DraggableDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

void DraggableDialog::fit_height_to_width() {
    resize(width(), heightForWidth(width()));
}

void DraggableDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragPosition = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void DraggableDialog::mouseMoveEvent(QMouseEvent* event) {
    // Any other combination of buttons, or no stored press, leaves the dialog where it is.
    if (event->buttons() != Qt::LeftButton || !dragPosition) {
        return;
    }
    move(event->globalPosition().toPoint() - *dragPosition);
    event->accept();
}

}  // namespace tavlo
