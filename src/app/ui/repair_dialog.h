#pragma once

#include "app/ui/draggable_dialog.h"

class QPushButton;

namespace tavlo {

// Asks before the environment repair, which force-closes every WPS and PowerPoint process
// and with them any unsaved document. Accepted by "确认修复"; rejected by "取消" or Escape.
class RepairDialog : public DraggableDialog {
    Q_OBJECT

  public:
    explicit RepairDialog(QWidget* parent = nullptr);

    QPushButton* cancel_btn = nullptr;
    QPushButton* confirm_btn = nullptr;
};

}  // namespace tavlo
