/*
 * Decodes the uploaded bytes once into pixmap_ and shows the result in a label inside a scroll
 * area, with a control bar below. The buttons and Ctrl+wheel call rotate and zoom, which only
 * change angle_ or scale_factor_ and then call update_display. update_display rebuilds the label's
 * pixmap from pixmap_, rotating first and then scaling into scaled_box, so the stored factor can
 * grow without bound while the made picture stays capped. fit_to_window picks a factor that fits
 * the picture into the screen's available area minus margins, never enlarging it.
 */
#include "app/ui/media/image_viewer.h"

#include "app/ui/media/image_decoding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QTransform>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavlo {

namespace {

const QString button_style_sheet = QStringLiteral(
    "QPushButton { background-color: transparent; color: white; border: 1px solid white; "
    "border-radius: 4px; padding: 5px 15px; font-weight: bold; }"
    "QPushButton:hover { background-color: rgba(255, 255, 255, 0.2); }");

// Derives the close button's look from the shared sheet by text replacement. The border turns red
// and the one "transparent" background becomes dark red; the hover colour is an rgba value, so it
// stays unchanged.
QString close_button_style_sheet() {
    QString sheet = button_style_sheet;
    sheet.replace(QStringLiteral("border: 1px solid white"),
                  QStringLiteral("border: 1px solid #f44336"));
    sheet.replace(QStringLiteral("transparent"), QStringLiteral("#d32f2f"));
    return sheet;
}

}  // namespace

ImageViewer::ImageViewer(const QByteArray& image_data, QWidget* parent,
                         std::shared_ptr<const ScreenGeometry> screen)
    : QDialog(parent), screen_(std::move(screen)) {
    // Bytes that do not decode leave a null pixmap. update_display then returns early and the
    // label stays empty.
    pixmap_ = QPixmap::fromImage(decode_image(image_data));

    setWindowTitle(QStringLiteral("学生作品展示"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Only an initial size; fit_to_window works from the screen's area, not from this window.
    resize(800, 600);
    setStyleSheet(QStringLiteral("background-color: black;"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    scroll_area_ = new QScrollArea(this);
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setStyleSheet(QStringLiteral("border: none;"));
    image_label_ = new QLabel;
    image_label_->setAlignment(Qt::AlignCenter);
    scroll_area_->setWidget(image_label_);
    layout->addWidget(scroll_area_);
    layout->addWidget(build_control_bar());

    // Computes the first scale from the screen, so a large photo opens already fitted.
    fit_to_window();
}

QWidget* ImageViewer::build_control_bar() {
    auto* bar = new QWidget(this);
    bar->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 0.6); padding: 10px;"));
    auto* row = new QHBoxLayout(bar);
    row->addStretch();

    // Captures `bar` and `row` by reference, which is valid only while this function runs. Every
    // call happens before it returns.
    auto add_button = [&](const QString& text, const QString& style_sheet, auto on_click) {
        auto* button = new QPushButton(text, bar);
        button->setStyleSheet(style_sheet);
        // With `this` as context, the click connections end when the viewer is deleted.
        connect(button, &QPushButton::clicked, this, on_click);
        row->addWidget(button);
    };
    add_button(QStringLiteral("↺ 向左旋转"), button_style_sheet, [this] { rotate(-90); });
    add_button(QStringLiteral("↻ 向右旋转"), button_style_sheet, [this] { rotate(90); });
    add_button(QStringLiteral("🔍 放大"), button_style_sheet, [this] { zoom(1.2); });
    add_button(QStringLiteral("🔍 缩小"), button_style_sheet, [this] { zoom(0.8); });
    add_button(QStringLiteral("⛶ 适应窗口"), button_style_sheet, [this] { fit_to_window(); });
    add_button(QStringLiteral("❌ 关闭"), close_button_style_sheet(), [this] { close(); });

    row->addStretch();
    return bar;
}

void ImageViewer::fit_to_window() {
    const QRect available = screen_->available_geometry();
    // Example: an available area of 1920×1040 and a 4000×3000 picture give bounds of 1880×920. The
    // factor is min(1, 0.47, 0.3067) = 0.3067.
    const double bound_width = available.width() - 40;
    const double bound_height = available.height() - 120;
    const double picture_width = pixmap_.width();
    const double picture_height = pixmap_.height();
    // A null pixmap has zero sides, so dividing by them is avoided and the factor is reset to 1.
    if (picture_width > 0 && picture_height > 0) {
        scale_factor_ = std::min({1.0, bound_width / picture_width, bound_height / picture_height});
    } else {
        scale_factor_ = 1.0;
    }
    update_display();
}

void ImageViewer::rotate(double angle) {
    // fmod keeps the sign of its input: turning left from 0 gives -90, which the next step makes
    // 270.
    double turned = std::fmod(angle_ + angle, 360.0);
    if (turned < 0) {
        turned += 360.0;
    }
    // -1e-20 + 360 rounds to exactly 360, which is a full turn.
    if (turned >= 360.0) {
        turned = 0.0;
    }
    angle_ = turned;
    update_display();
}

void ImageViewer::zoom(double factor) {
    // The product is stored unclamped; scaled_box limits only what is drawn. A factor of 0 or less
    // leaves the picture empty from then on, because multiplying never makes it positive again.
    scale_factor_ *= factor;
    update_display();
}

QSize ImageViewer::scaled_box(QSize turned_size, double scale_factor) {
    const double width = turned_size.width();
    const double height = turned_size.height();
    // Written as `!(x > 0)` so that NaN factors are rejected along with zero and negative ones.
    if (!(scale_factor > 0) || width <= 0 || height <= 0) {
        return {0, 0};
    }
    // Capping the factor used here, not the stored one, lets zooming back out return
    // exactly to where it was.
    const double cap = std::min(
        {max_side_px / width, max_side_px / height, std::sqrt(max_pixel_count / (width * height))});
    // Example: a 1000×1000 picture at factor 100 gets caps of 16.384, 16.384 and √67.1 ≈ 8.19. The
    // box is therefore 8192×8192 while the stored factor stays 100.
    const double effective = std::min(scale_factor, cap);
    // Truncation can give a zero side for tiny factors; update_display then shows an empty pixmap.
    return {static_cast<int>(width * effective), static_cast<int>(height * effective)};
}

void ImageViewer::update_display() {
    if (pixmap_.isNull()) {
        return;
    }
    QPixmap shown = pixmap_;
    // Angles that are not multiples of 90 enlarge the bounding box. Scaling below uses that turned
    // size.
    if (angle_ != 0.0) {
        shown = pixmap_.transformed(QTransform().rotate(angle_), Qt::SmoothTransformation);
    }
    // A factor of exactly 1 shows the picture at its decoded or turned size with no resampling.
    if (scale_factor_ != 1.0) {
        const QSize box = scaled_box(shown.size(), scale_factor_);
        if (box.width() <= 0 || box.height() <= 0) {
            shown = QPixmap();
        } else {
            shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    image_label_->setPixmap(shown);
}

void ImageViewer::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Each notch scales by 1.1 or 0.9, which are not inverses, so one step in and one out ends
        // at 0.99 of the start.
        zoom(event->angleDelta().y() > 0 ? 1.1 : 0.9);
        event->accept();
        return;
    }
    // Wheel events without Ctrl keep the base dialog's handling.
    QDialog::wheelEvent(event);
}

}  // namespace tavlo
