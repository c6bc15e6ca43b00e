#include "app/ui/media/image_decoding.h"

#include <QBuffer>
#include <QImageReader>

namespace tavlo {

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
    if (source_size.isValid() &&
        !reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
        const QSize fitted = source_size.scaled(bounds, Qt::KeepAspectRatio);
        if (fitted.width() < source_size.width() && !fitted.isEmpty()) {
            reader.setScaledSize(fitted);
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
