#pragma once

#include "app/ui/media/screen_geometry.h"

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QPoint>

#include <memory>
#include <optional>
#include <string>

class QPaintEvent;
class QResizeEvent;

namespace tavlo {

// A borderless, see-through layer over the whole primary screen that shows the strokes
// drawn on a phone. Strokes are painted into an off-screen canvas and stay until cleared;
// the window takes no mouse input.
class DrawingOverlay : public QDialog {
    Q_OBJECT

  public:
    static constexpr int max_pen_width_px = 1000;
    // Pixel positions are clamped to this before they become whole numbers; far beyond any
    // screen, so lines still leave the canvas in the direction the phone meant.
    static constexpr double max_coordinate_px = 1 << 20;

    explicit DrawingOverlay(
        QWidget* parent = nullptr,
        std::shared_ptr<const ScreenGeometry> screen = primary_screen_geometry());

    // `state` "start", "move" or "end" (anything else changes no stroke); `xr`, `yr` as
    // fractions of the overlay's size; `color` "eraser", a colour text, or nothing (none or
    // empty); `width` in pixels, or nothing (none or 0).
    void draw_point(const std::optional<std::string>& state, double xr, double yr,
                    const std::optional<std::string>& color, std::optional<double> width);
    void clear_canvas();

    const QPixmap& canvas() const { return canvas_; }
    QColor pen_color() const { return pen_color_; }
    int pen_width() const { return pen_width_; }
    std::optional<QPoint> last_point() const { return last_point_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void draw_line_to(QPoint point, bool erasing);

    QPixmap canvas_;
    std::optional<QPoint> last_point_;
    QColor pen_color_;
    int pen_width_ = 3;
};

}  // namespace tavlo
