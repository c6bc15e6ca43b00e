#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace tavlo {

// Decodes encoded picture bytes with Qt's image readers, the format detected from the
// content. A null image when the bytes do not decode.
QImage decode_image(const QByteArray& encoded);

// Decodes a picture that is to be shown fitted inside `bounds` with its aspect ratio kept.
// A JPEG picture much larger than the bounds is decoded straight at a reduced size, which
// costs a fraction of a full decode; the rest of the way, and any enlargement, is a smooth
// scale. The result has exactly the fitted size, or is null.
QImage decode_image_fitted(const QByteArray& encoded, QSize bounds);

}  // namespace tavlo
