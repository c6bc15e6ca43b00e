/*
 * Builds the fixed-width confirmation shown before the environment repair. From top to bottom it
 * holds a title row, a divider, the list of steps the repair takes, a red warning box, a closing
 * question and the button row. One style sheet on the dialog colours every label and button. Each
 * label's own sheet, set through styled_label, overrides the parts that differ. Cancel rejects the
 * dialog and confirm accepts it; the caller reads the result from exec().
 */
#include "app/ui/repair_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlo {

namespace {

// The QPushButton#cancelBtn rules match the object name set on cancel_btn, which gets an outlined
// look while confirm_btn keeps the blue fill.
constexpr auto repair_dialog_style = R"(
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
    background-color: #3b82f6;
    color: white;
    border: none;
    padding: 8px 16px;
    border-radius: 6px;
    font-weight: bold;
    min-width: 80px;
    font-family: 'Segoe UI';
}
QPushButton:hover {
    background-color: #2563eb;
}
QPushButton#cancelBtn {
    background-color: transparent;
    border: 1px solid #475569;
    color: #94a3b8;
}
QPushButton#cancelBtn:hover {
    background-color: rgba(255, 255, 255, 0.05);
    color: #e2e8f0;
}
)";

// Most labels set their background to transparent, so the dialog's dark colour shows through.
QLabel* styled_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString::fromUtf8(style));
    return label;
}

}  // namespace

RepairDialog::RepairDialog(QWidget* parent) : DraggableDialog(parent) {
    setWindowTitle(QStringLiteral("确认修复环境"));
    // A fixed width gives the word-wrapped labels below a known line length to wrap at.
    setFixedWidth(380);
    setStyleSheet(QString::fromUtf8(repair_dialog_style));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(12);
    title_row->addWidget(
        styled_label(QStringLiteral("🔧"), "font-size: 20px; background: transparent;", this));
    title_row->addWidget(styled_label(
        QStringLiteral("环境修复"),
        "font-size: 16px; font-weight: bold; color: white; background: transparent;", this));
    title_row->addStretch();
    layout->addLayout(title_row);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // The style sheet draws the rule as a flat 1-pixel strip in the border colour.
    line->setStyleSheet(
        QStringLiteral("background-color: #334155; border: none; max-height: 1px;"));
    layout->addWidget(line);

    // The text explains what the repair is for, then lists three steps: force-closing the office
    // programs' processes, resetting the background control service and cleaning up leftover
    // processes.
    auto* explanation = styled_label(
        QStringLiteral("“环境修复”功能用于解决 PPT 无法控制、连接断开或画面卡顿等问题。\n"
                       "\n"
                       "执行此操作将会：\n"
                       "1. 强制关闭所有正在运行的 WPS 和 PowerPoint 进程；\n"
                       "2. 重置后台控制服务状态；\n"
                       "3. 清理可能存在的僵尸进程。"),
        "color: #cbd5e1; line-height: 1.4; background: transparent;", this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    auto* warning_box = new QFrame(this);
    warning_box->setStyleSheet(QStringLiteral(
        "background-color: rgba(239, 68, 68, 0.15); border-radius: 8px; border: 1px solid "
        "rgba(239, 68, 68, 0.3);"));
    auto* warning_layout = new QHBoxLayout(warning_box);
    warning_layout->setContentsMargins(12, 12, 12, 12);
    warning_layout->setSpacing(10);
    // AlignTop keeps the icon beside the first line when the warning wraps onto several lines.
    warning_layout->addWidget(
        styled_label(QStringLiteral("⚠️"),
                     "font-size: 16px; background: transparent; border: none;", warning_box),
        0, Qt::AlignTop);
    // Its own "border: none" keeps the warning box's red border from being drawn around this label
    // too.
    auto* warning_text =
        styled_label(QStringLiteral("警告：请务必先保存所有未保存的文档，否则数据将会丢失！"),
                     "color: #fca5a5; font-weight: bold; border: none; background: transparent; "
                     "font-size: 12px;",
                     warning_box);
    warning_text->setWordWrap(true);
    warning_layout->addWidget(warning_text);
    layout->addWidget(warning_box);

    layout->addWidget(styled_label(
        QStringLiteral("是否确认继续执行修复？"),
        "font-weight: bold; margin-top: 5px; color: white; background: transparent;", this));

    auto* button_row = new QHBoxLayout();
    button_row->addStretch();
    cancel_btn = new QPushButton(QStringLiteral("取消"), this);
    cancel_btn->setObjectName(QStringLiteral("cancelBtn"));
    cancel_btn->setCursor(Qt::PointingHandCursor);
    confirm_btn = new QPushButton(QStringLiteral("确认修复"), this);
    confirm_btn->setCursor(Qt::PointingHandCursor);
    button_row->addWidget(cancel_btn);
    button_row->addWidget(confirm_btn);
    layout->addLayout(button_row);

    // Escape also rejects, through QDialog's default handling.
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_btn, &QPushButton::clicked, this, &QDialog::accept);
    // Called last, after every widget is in the layout, so it acts on the finished content.
    fit_height_to_width();
}

}  // namespace tavlo
