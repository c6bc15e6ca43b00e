#include "app/ui/media/image_decoding.h"

#include <QBuffer>
#include <QImageReader>

namespace tavlo {

namespace {

// JPEG decoders reduce for free by 1/2, 1/4 and 1/8 while decoding; any other size makes the
// reader decode whole and scale with a slower scaler of its own. So ask for the smallest of
// those reductions that still covers the fitted size, and scale the rest of the way after.
QSize jpeg_reduced_size(QSize source_size, QSize bounds) {
    const QSize fitted = source_size.scaled(bounds, Qt::KeepAspectRatio);
    int divisor = 1;
    while (divisor < 8 && source_size.width() / (divisor * 2) >= fitted.width() &&
           source_size.height() / (divisor * 2) >= fitted.height()) {
        divisor *= 2;
    }
    return {source_size.width() / divisor, source_size.height() / divisor};
}

}  // namespace

QImage decode_image(const QByteArray& encoded) {
    QByteArray bytes = encoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

QImage decode_image_fitted(const QByteArray& encoded, QSize bounds) {
    if (bounds.width() <= 0 || bounds.height() <= 0) {
        return {};
    }
    QByteArray bytes = encoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize source_size = reader.size();
    if (reader.format() == "jpeg" && source_size.isValid() &&
        !reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
        const QSize reduced = jpeg_reduced_size(source_size, bounds);
        if (reduced != source_size) {
            reader.setScaledSize(reduced);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return image;
    }
    const QSize fitted = image.size().scaled(bounds, Qt::KeepAspectRatio);
    if (image.size() != fitted) {
        image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace tavlo
