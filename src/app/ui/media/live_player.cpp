#include "app/ui/media/live_player.h"

#include "app/backend/server/debug_log.h"
#include "app/ui/media/image_decoding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>

#include <exception>
#include <string>

namespace tavlo {

LivePlayer::LivePlayer(GuiQueue& gui_queue, ResponseQueue& response_queue, QWidget* parent)
    : QDialog(parent), gui_queue_(gui_queue), response_queue_(response_queue) {
    setWindowTitle(QStringLiteral("🔴 实时直播"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    resize(800, 600);
    setStyleSheet(QStringLiteral("background-color: black;"));

    image_label_ = new QLabel(this);
    image_label_->setAlignment(Qt::AlignCenter);
    image_label_->setStyleSheet(QStringLiteral("background-color: black;"));

    // Made after the label so it lies above it; transparent, so the frame shows through.
    controls_ = new QWidget(this);
    controls_->setStyleSheet(QStringLiteral("background-color: transparent;"));
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(10, 10, 10, 30);

    auto* badge = new QLabel(QStringLiteral("● 直播中"), controls_);
    badge->setStyleSheet(QStringLiteral(
        "color: #4ade80; font-weight: bold; font-size: 12px; background-color: rgba(0,0,0,0.5); "
        "padding: 4px 8px; border-radius: 4px;"));
    row->addWidget(badge);
    row->addStretch();

    stop_button_ = new QPushButton(QStringLiteral("■"), controls_);
    stop_button_->setToolTip(QStringLiteral("停止直播"));
    stop_button_->setFixedSize(30, 30);
    stop_button_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgba(0, 0, 0, 0.5); color: #ef4444; border: none; "
        "border-radius: 4px; font-size: 12px; padding: 0px; margin: 0px; }"
        "QPushButton:hover { background-color: rgba(239, 68, 68, 0.2); }"));
    connect(stop_button_, &QPushButton::clicked, this, &LivePlayer::stop_streaming);
    row->addWidget(stop_button_);
    row->addStretch();
}

void LivePlayer::resizeEvent(QResizeEvent* event) {
    image_label_->setGeometry(0, 0, width(), height());
    controls_->setGeometry(0, height() - 80, width(), 80);
    QDialog::resizeEvent(event);
}

void LivePlayer::update_frame(const QByteArray& image_data) {
    const QSize label_size = image_label_->size();
    if (label_size.width() <= 0 || label_size.height() <= 0) {
        return;
    }
    // Decoding straight at the label's size looks the same as a full decode scaled down
    // and costs a fraction of it for camera frames larger than the screen.
    const QImage frame = decode_image_fitted(image_data, label_size);
    if (frame.isNull()) {
        return;
    }
    image_label_->setPixmap(QPixmap::fromImage(frame));
}

void LivePlayer::stop_streaming() {
    try {
        // Phones first, so they stop sending before the pump starts dropping frames.
        response_queue_.put(stop_live_message());
        gui_queue_.put(GuiEvent::of_type("stop_live"));
    } catch (const std::exception& e) {
        debug_log::error(std::string("Failed to send stop_live signal: ") + e.what());
    }
    close();
}

}  // namespace tavlo
