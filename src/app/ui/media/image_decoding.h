#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace tavlo {

// Decodes encoded picture bytes with Qt's image readers, the format detected from the
// content. A null image when the bytes do not decode.
QImage decode_image(const QByteArray& encoded);

// Decodes a picture that is to be shown fitted inside `bounds` with its aspect ratio kept.
// A picture larger than the bounds is decoded straight at the fitted size, which JPEG
// readers do far faster than a full decode followed by a scale; a smaller one is decoded
// whole and smoothly enlarged. The result has exactly the fitted size, or is null.
QImage decode_image_fitted(const QByteArray& encoded, QSize bounds);

}  // namespace tavlo
