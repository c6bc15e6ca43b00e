/*
 * Tests the two frameless dialogs, RepairDialog and CustomMessageDialog, and their shared
 * DraggableDialog base. Helper functions read the painted colour of a button from a grab of its
 * window, find labels by text, and check that wrapped labels are not clipped. run_and runs a
 * dialog modally while a zero-delay timer clicks a button or sends Escape, so exec returns the
 * code that action produced. Parameterised suites cover the message dialog's two looks and four
 * mouse-drag cases.
 */
#include "app/ui/custom_message_dialog.h"
#include "app/ui/repair_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace tavlo {
namespace {

// The colour near the top middle of a button, as painted in its window.
QColor button_colour(QWidget& button) {
    QWidget& window = *button.window();
    // The whole window is grabbed rather than the button alone, so a transparent button reads as
    // whatever is painted behind it, as the cancel-button check expects.
    const QImage image = window.grab().toImage();
    return image.pixelColor(button.mapTo(&window, QPoint(button.width() / 2, 4)));
}

bool has_label(QWidget& widget, const QString& text) {
    for (auto* label : widget.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return true;
        }
    }
    return false;
}

// Every wrapped label gets the height its text needs at the dialog's fixed width.
void expect_no_label_clipped(QDialog& dialog) {
    // Showing the dialog lays it out first; label heights are not final before that.
    dialog.show();
    for (auto* label : dialog.findChildren<QLabel*>()) {
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().toStdString();
        }
    }
}

int run_and(QDialog& dialog, std::function<void()> action) {
    // The zero-delay timer fires only once exec's event loop is running, so the action runs inside
    // the modal loop and its accept or reject ends exec. Because the timer has the dialog as its
    // context, it is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, std::move(action));
    return dialog.exec();
}

void press_escape(QDialog& dialog) {
    // Escape is sent straight to the dialog, where QDialog handles it as reject.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
}

TEST(RepairDialogTest, ShowsTheWarningAndFrameless) {
    RepairDialog dialog;
    EXPECT_EQ(dialog.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("确认修复环境"));
    // Equal minimum and maximum widths fix the dialog at 380 pixels, which the clipping check
    // depends on.
    EXPECT_EQ(dialog.minimumWidth(), 380);
    EXPECT_EQ(dialog.maximumWidth(), 380);
    EXPECT_TRUE(has_label(dialog, QStringLiteral("环境修复")));
    EXPECT_TRUE(has_label(dialog, QStringLiteral("⚠️")));
    EXPECT_TRUE(has_label(
        dialog, QStringLiteral("警告：请务必先保存所有未保存的文档，否则数据将会丢失！")));
    EXPECT_TRUE(has_label(dialog, QStringLiteral("是否确认继续执行修复？")));
    EXPECT_EQ(dialog.cancel_btn->text(), QStringLiteral("取消"));
    EXPECT_EQ(dialog.cancel_btn->objectName(), QStringLiteral("cancelBtn"));
    EXPECT_EQ(dialog.confirm_btn->text(), QStringLiteral("确认修复"));
    EXPECT_EQ(dialog.confirm_btn->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(dialog.cancel_btn->cursor().shape(), Qt::PointingHandCursor);

    expect_no_label_clipped(dialog);
    // The style sheet reaches the buttons: transparent cancel over the dark dialog, blue
    // confirm.
    EXPECT_EQ(button_colour(*dialog.confirm_btn), QColor("#3b82f6"));
    // The cancel button is transparent, so it shows the dialog's dark background colour.
    EXPECT_EQ(button_colour(*dialog.cancel_btn), QColor("#0f172a"));
}

TEST(RepairDialogTest, ConfirmAcceptsCancelAndEscapeReject) {
    RepairDialog confirmed;
    EXPECT_EQ(run_and(confirmed, [&] { confirmed.confirm_btn->click(); }), QDialog::Accepted);
    RepairDialog cancelled;
    EXPECT_EQ(run_and(cancelled, [&] { cancelled.cancel_btn->click(); }), QDialog::Rejected);
    RepairDialog escaped;
    EXPECT_EQ(run_and(escaped, [&] { press_escape(escaped); }), QDialog::Rejected);
}

struct LookCase {
    bool is_error;
    const char* icon;
    const char* button_colour;
};

class CustomMessageDialogLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(CustomMessageDialogLook, IconAndButtonColourFollowTheKind) {
    const auto look = GetParam();
    CustomMessageDialog dialog(QStringLiteral("指令已发送"), QStringLiteral("正文"), look.is_error);
    EXPECT_EQ(dialog.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("指令已发送"));
    EXPECT_EQ(dialog.minimumWidth(), 300);
    EXPECT_EQ(dialog.maximumWidth(), 300);
    // The icon label text comes from the parameter, so each kind must show its own icon.
    EXPECT_TRUE(has_label(dialog, QString::fromUtf8(look.icon)));
    EXPECT_TRUE(has_label(dialog, QStringLiteral("指令已发送")));
    EXPECT_TRUE(has_label(dialog, QStringLiteral("正文")));
    EXPECT_EQ(dialog.ok_btn->text(), QStringLiteral("确定"));
    expect_no_label_clipped(dialog);
    // The info kind paints the button blue and the error kind paints it red.
    EXPECT_EQ(button_colour(*dialog.ok_btn), QColor(look.button_colour));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CustomMessageDialogLook,
                         ::testing::Values(LookCase{false, "ℹ️", "#3b82f6"},
                                           LookCase{true, "❌", "#d32f2f"}));

TEST(CustomMessageDialogTest, OkAcceptsEscapeRejects) {
    // Without the third argument the dialog is built as the non-error kind.
    CustomMessageDialog ok(QStringLiteral("t"), QStringLiteral("m"));
    EXPECT_EQ(run_and(ok, [&] { ok.ok_btn->click(); }), QDialog::Accepted);
    CustomMessageDialog escaped(QStringLiteral("t"), QStringLiteral("m"), true);
    EXPECT_EQ(run_and(escaped, [&] { press_escape(escaped); }), QDialog::Rejected);
}

// A drag: one press, then one move, at global positions.
struct DragCase {
    const char* name;
    Qt::MouseButton press_button;
    Qt::MouseButtons move_buttons;
    QPoint expected_top_left;
};

class DialogDrag : public ::testing::TestWithParam<DragCase> {};

void send_mouse(QWidget& widget, QEvent::Type type, QPoint global, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    // The local position is derived from the global point, so with the dialog at (100,100) a press
    // at (150,130) lands at local (50,30).
    const QPointF local = widget.mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Only a left press followed by a move with only the left button held drags the dialog. The
// pointer moves by (300,200), taking the dialog from (100,100) to (400,300). A right press, both
// buttons held during the move, or a left-held move after a right press all leave it at (100,100).
// Both dialog types must behave alike through DraggableDialog.
TEST_P(DialogDrag, OnlyTheLeftButtonAloneMovesBothDialogs) {
    const auto drag = GetParam();
    std::unique_ptr<DraggableDialog> dialogs[] = {
        std::make_unique<RepairDialog>(),
        std::make_unique<CustomMessageDialog>(QStringLiteral("t"), QStringLiteral("m"))};
    for (auto& dialog : dialogs) {
        dialog->move(100, 100);
        // Held 50 right and 30 down from the corner, released 300 right and 200 down.
        send_mouse(*dialog, QEvent::MouseButtonPress, {150, 130}, drag.press_button,
                   drag.press_button);
        send_mouse(*dialog, QEvent::MouseMove, {450, 330}, Qt::NoButton, drag.move_buttons);
        EXPECT_EQ(dialog->pos(), drag.expected_top_left) << drag.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, DialogDrag,
    ::testing::Values(
        DragCase{"left", Qt::LeftButton, Qt::LeftButton, {400, 300}},
        DragCase{"right", Qt::RightButton, Qt::RightButton, {100, 100}},
        DragCase{"left and right", Qt::LeftButton, Qt::LeftButton | Qt::RightButton, {100, 100}},
        DragCase{"move without a left press", Qt::RightButton, Qt::LeftButton, {100, 100}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

}  // namespace
}  // namespace tavlo
