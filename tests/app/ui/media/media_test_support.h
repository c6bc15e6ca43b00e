#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <string>

namespace tavlo::media_test {

// An encoded picture of one colour, as a phone would upload or stream it.
inline QByteArray encoded_picture(int width, int height, QColor color = Qt::darkCyan,
                                  const char* format = "JPEG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline std::string as_bytes(const QByteArray& encoded) {
    return encoded.toStdString();
}

inline QSize shown_size(const QLabel* label) {
    return label->pixmap().size();
}

inline QColor centre_colour(const QLabel* label) {
    const QImage image = label->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// JPEG shifts colours a little; a solid picture stays within a few steps of its colour.
inline bool near(QColor actual, QColor expected, int tolerance = 12) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

}  // namespace tavlo::media_test
