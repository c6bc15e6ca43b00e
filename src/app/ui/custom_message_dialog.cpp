/*
 * Builds a fixed-width, frameless message dialog: a title row with an icon, a word-wrapped message
 * and one button that accepts it. One style sheet covers the whole dialog, and only its two button
 * colours depend on whether the dialog reports an error. Dragging and the height fitting come from
 * DraggableDialog.
 */
#include "app/ui/custom_message_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlo {

namespace {

// %1 is the button's normal colour and %2 its hover colour. The QDialog rule gives the dialog its
// border and dark background, and every QLabel inherits the font and text colour.
QString dialog_style(const QString& button_colour, const QString& button_hover_colour) {
    return QStringLiteral(R"(
QDialog {
    background-color: #0f172a;
    color: #e2e8f0;
    border: 1px solid #334155;
    border-radius: 12px;
}
QLabel {
    color: #e2e8f0;
    font-family: 'Segoe UI', 'Microsoft YaHei';
    font-size: 13px;
}
QPushButton {
    background-color: %1;
    color: white;
    border: none;
    padding: 8px 16px;
    border-radius: 6px;
    font-weight: bold;
    min-width: 80px;
    font-family: 'Segoe UI';
}
QPushButton:hover {
    background-color: %2;
}
)")
        .arg(button_colour, button_hover_colour);
}

}  // namespace

CustomMessageDialog::CustomMessageDialog(const QString& title, const QString& message,
                                         bool is_error, QWidget* parent)
    : DraggableDialog(parent) {
    setWindowTitle(title);
    setFixedWidth(300);
    setStyleSheet(is_error ? dialog_style(QStringLiteral("#d32f2f"), QStringLiteral("#b71c1c"))
                           : dialog_style(QStringLiteral("#3b82f6"), QStringLiteral("#2563eb")));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(12);
    auto* icon_label = new QLabel(is_error ? QStringLiteral("❌") : QStringLiteral("ℹ️"), this);
    // Each child label sets a transparent background so that the dialog's own background shows
    // through behind it.
    icon_label->setStyleSheet(QStringLiteral("font-size: 20px; background: transparent;"));
    title_row->addWidget(icon_label);
    auto* title_label = new QLabel(title, this);
    title_label->setStyleSheet(QStringLiteral(
        "font-size: 16px; font-weight: bold; color: white; background: transparent;"));
    title_row->addWidget(title_label);
    title_row->addStretch();
    layout->addLayout(title_row);

    auto* message_label = new QLabel(message, this);
    message_label->setWordWrap(true);
    message_label->setStyleSheet(QStringLiteral(
        "color: #cbd5e1; line-height: 1.4; background: transparent; margin-top: 5px;"));
    layout->addWidget(message_label);

    auto* button_row = new QHBoxLayout();
    button_row->addStretch();
    ok_btn = new QPushButton(QStringLiteral("确定"), this);
    ok_btn->setCursor(Qt::PointingHandCursor);
    button_row->addWidget(ok_btn);
    layout->addLayout(button_row);

    // Clicking accepts the dialog, so exec() returns QDialog::Accepted.
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);
    // Runs last, once every widget is in the layout, so the height is worked out for the fixed
    // 300-pixel width with the message already wrapped.
    fit_height_to_width();
}

}  // namespace tavlo
