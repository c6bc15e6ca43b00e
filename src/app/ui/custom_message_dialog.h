#pragma once

#include "app/ui/draggable_dialog.h"

#include <QString>

class QPushButton;

namespace tavlo {

// A short message in the look of the repair dialog: blue with "ℹ️" for information, red with
// "❌" for an error. Accepted by "确定"; Escape rejects it.
class CustomMessageDialog : public DraggableDialog {
    Q_OBJECT

  public:
    CustomMessageDialog(const QString& title, const QString& message, bool is_error = false,
                        QWidget* parent = nullptr);

    QPushButton* ok_btn = nullptr;
};

}  // namespace tavlo
