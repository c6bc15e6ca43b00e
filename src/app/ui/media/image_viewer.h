#pragma once

#include "app/ui/media/screen_geometry.h"

#include <QByteArray>
#include <QDialog>
#include <QPixmap>
#include <QSize>

#include <memory>

class QLabel;
class QScrollArea;
class QWheelEvent;

namespace tavlo {

// Shows one uploaded picture above every other window, with buttons to turn, zoom, fit
// and close it. Every redisplay starts again from the untouched source pixmap, so turns
// and zooms never pile up resampling losses.
class ImageViewer : public QDialog {
    Q_OBJECT

  public:
    // Bigger pictures than this are not made, whatever the zoom: a side of 16384 pixels and
    // 256 MiB of 32-bit pixels.
    static constexpr int max_side_px = 16384;
    static constexpr double max_pixel_count = 256.0 * 1024 * 1024 / 4;

    explicit ImageViewer(const QByteArray& image_data, QWidget* parent = nullptr,
                         std::shared_ptr<const ScreenGeometry> screen = primary_screen_geometry());

    void fit_to_window();
    void rotate(double angle);
    void zoom(double factor);
    void update_display();

    double angle() const { return angle_; }
    double scale_factor() const { return scale_factor_; }
    QLabel* image_label() const { return image_label_; }
    QScrollArea* scroll_area() const { return scroll_area_; }

    // The box a turned picture of `turned_size` is fitted into at `scale_factor`, each side
    // truncated toward zero and the whole kept within the bounds above.
    static QSize scaled_box(QSize turned_size, double scale_factor);

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    QWidget* build_control_bar();

    std::shared_ptr<const ScreenGeometry> screen_;
    // The decoded picture lives only in this pixmap: a second full-size copy as a QImage
    // would double the memory of every large photo.
    QPixmap pixmap_;
    double angle_ = 0.0;
    double scale_factor_ = 1.0;
    QScrollArea* scroll_area_ = nullptr;
    QLabel* image_label_ = nullptr;
};

}  // namespace tavlo
