/*
 * Turns text into a QR code and paints it into a square black-and-white image. Encoding uses error
 * correction level L and lets the encoder pick any version and mask; -1 asks it to choose the
 * mask, and false stops it from raising the level.
 */
#include "app/ui/qr_code_image.h"

#include <QPainter>

namespace tavlo {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

QrCode encode_qr_code(const std::string& text) {
    return QrCode::encodeSegments(QrSegment::makeSegments(text.c_str()), QrCode::Ecc::LOW,
                                  QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
}

QImage draw_qr_code(const QrCode& code, int module_px, int border_modules) {
    // With a 21-module code, 2 border modules and 10 px a module: (21 + 2·2) · 10 = 250 px a side.
    const int side_px = (code.getSize() + 2 * border_modules) * module_px;
    QImage image(side_px, side_px, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.getSize(); ++y) {
        for (int x = 0; x < code.getSize(); ++x) {
            // A true module is dark; the white fill already covers the light modules and the
            // border.
            if (code.getModule(x, y)) {
                painter.fillRect((x + border_modules) * module_px, (y + border_modules) * module_px,
                                 module_px, module_px, Qt::black);
            }
        }
    }
    return image;
}

}  // namespace tavlo
