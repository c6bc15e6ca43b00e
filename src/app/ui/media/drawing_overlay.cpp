/*
 * Keeps a transparent off-screen pixmap the size of the overlay and paints phone strokes into it;
 * paintEvent only copies that pixmap onto the window. draw_point turns fractional positions into
 * pixels and updates the pen colour and width, which persist between calls. last_point_ links one
 * "move" to the next, so each move draws one segment from the previous point. Strokes stay until
 * clear_canvas. A resize copies the old strokes, top-left anchored, onto a pixmap of the new size.
 */
#include "app/ui/media/drawing_overlay.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace tavlo {

namespace {

// Truncation toward zero, after clamping, so huge fractions from a phone cannot overflow.
int to_pixel(double fraction, int extent_px) {
    // Example: 0.5 on a 1920-pixel width gives 960. NaN can still arise, for instance infinity
    // times a zero extent, and casting it would be undefined, so it maps to 0.
    const double position = fraction * extent_px;
    if (std::isnan(position)) {
        return 0;
    }
    const double limit = DrawingOverlay::max_coordinate_px;
    // Example: 1e30 × 1920 clamps to 1048576. The cast then truncates toward zero, so -0.7 becomes
    // 0.
    return static_cast<int>(std::clamp(position, -limit, limit));
}

}  // namespace

DrawingOverlay::DrawingOverlay(QWidget* parent, std::shared_ptr<const ScreenGeometry> screen)
    : QDialog(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    // Mouse input passes through to the windows underneath, so the overlay can stay up while the
    // PC is used.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(screen->geometry());
    // Sized after setGeometry so the canvas matches the screen area just taken.
    canvas_ = QPixmap(size());
    canvas_.fill(Qt::transparent);
    pen_color_ = QColor(QStringLiteral("#ff0000"));
}

void DrawingOverlay::draw_point(const std::optional<std::string>& state, double xr, double yr,
                                const std::optional<std::string>& color,
                                std::optional<double> width) {
    // `this->` is needed because the `width` parameter hides the member function.
    const QPoint point(to_pixel(xr, this->width()), to_pixel(yr, height()));

    // "eraser" leaves pen_color_ alone, so the colour from before the erase returns on the next
    // stroke.
    const bool erasing = color && *color == "eraser";
    if (color && !color->empty() && !erasing) {
        const QColor parsed(QString::fromStdString(*color));
        // A colour text that does not parse leaves the pen as it was.
        if (parsed.isValid()) {
            pen_color_ = parsed;
        }
    }
    // Zero and NaN keep the current width. Otherwise the value is clamped and then truncated: -5
    // gives 0, 2.7 gives 2, 5000 gives 1000.
    if (width && *width != 0 && !std::isnan(*width)) {
        pen_width_ = static_cast<int>(std::clamp(*width, 0.0, double{max_pen_width_px}));
    }

    // A nullopt state compares unequal to every text, so it changes no stroke while colour and
    // width still update.
    if (state == "start") {
        last_point_ = point;
    } else if (state == "move") {
        // A "move" with no remembered point, such as after a missed "start", draws nothing but
        // becomes the start of the next segment.
        if (last_point_) {
            draw_line_to(point, erasing);
        }
        last_point_ = point;
    } else if (state == "end") {
        // Dropping the point keeps the next stroke from being joined to this one.
        last_point_.reset();
    }
}

// Requires last_point_ to be set; draw_point checks this before calling.
void DrawingOverlay::draw_line_to(QPoint point, bool erasing) {
    QPainter painter(&canvas_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(erasing ? QColor(Qt::transparent) : pen_color_);
    // Clear mode wipes the pixels under the pen stroke to transparent whatever the pen colour, so
    // erasing uncovers the screen below.
    painter.setCompositionMode(erasing ? QPainter::CompositionMode_Clear
                                       : QPainter::CompositionMode_SourceOver);
    pen.setWidth(pen_width_);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(*last_point_, point);
    // Painting is finished on the pixmap before the repaint is scheduled.
    painter.end();
    update();
}

void DrawingOverlay::clear_canvas() {
    canvas_.fill(Qt::transparent);
    update();
}

void DrawingOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, canvas_);
}

void DrawingOverlay::resizeEvent(QResizeEvent* event) {
    // A zero-size pixmap could not hold the strokes, so an empty size keeps the old canvas and
    // also skips the base handler.
    if (width() <= 0 || height() <= 0) {
        return;
    }
    QPixmap resized(size());
    resized.fill(Qt::transparent);
    QPainter painter(&resized);
    painter.drawPixmap(0, 0, canvas_);
    painter.end();
    canvas_ = resized;
    QDialog::resizeEvent(event);
}

}  // namespace tavlo
