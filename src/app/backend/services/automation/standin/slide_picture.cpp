/*
 * Produces the JPEG bytes a slide exports, either by painting a numbered slide or by taking them
 * from an image file, and keeps the result in each picture object. jpeg_bytes calls the subclass's
 * encode under the object's mutex and reuses the stored bytes afterwards. Drawn pictures are also
 * shared through a process-wide cache keyed by number and title, so equal drawn slides are encoded
 * once in total. File pictures pass JPEG files through unchanged; other formats are decoded,
 * flattened onto white and re-encoded.
 */
#include "app/backend/services/automation/standin/slide_picture.h"

#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include "app/backend/services/automation/automation.h"
#include "app/backend/services/automation/standin/slide_painter.h"

namespace tavlo::standin {

namespace {

using automation::AutomationError;

// The same quality is used for every JPEG this file writes, whether drawn or converted.
constexpr int kJpegQuality = 85;

// Encodes into an in-memory QByteArray through QBuffer, then copies the bytes out. A writer
// failure becomes an AutomationError with the same "Slide.Export :" prefix that the slide object's
// own errors use.
std::string encode_jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) {
        throw AutomationError("Slide.Export : The picture cannot be encoded as JPEG: " +
                              writer.errorString().toStdString());
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

class DrawnSlidePicture final : public SlidePicture {
  public:
    DrawnSlidePicture(int number, std::string title) : number_(number), title_(std::move(title)) {}

  protected:
    // Painting is deferred to the first export, so creating a drawn picture costs nothing until
    // then.
    std::string encode() const override { return encode_jpeg(paint_slide(number_, title_)); }

  private:
    int number_;
    std::string title_;
};

class FileSlidePicture final : public SlidePicture {
  public:
    explicit FileSlidePicture(std::filesystem::path path) : path_(std::move(path)) {}

  protected:
    std::string encode() const override {
        const QString name = QString::fromStdString(path_.string());
        QImageReader reader(name);
        // QImageReader detects the format from the file. JPEG files are read byte for byte without
        // decoding, and an unreadable or empty file throws.
        if (reader.format() == "jpeg") {
            std::ifstream file(path_, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(file), {}};
            if (file.bad() || bytes.empty()) {
                throw AutomationError("Slide.Export : The picture cannot be read: " +
                                      path_.string());
            }
            return bytes;
        }
        // setAutoTransform applies the file's orientation, so the converted picture appears as a
        // viewer would show it.
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        if (picture.isNull()) {
            throw AutomationError("Slide.Export : The picture cannot be read: " + path_.string() +
                                  " (" + reader.errorString().toStdString() + ")");
        }
        // JPEG has no transparency: transparent parts show white, as on a slide.
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, picture);
        painter.end();
        return encode_jpeg(flat);
    }

  private:
    std::filesystem::path path_;
};

}  // namespace

std::shared_ptr<const std::string> SlidePicture::jpeg_bytes() const {
    std::lock_guard lock(mutex_);
    // If encode throws, nothing is stored, and the next call tries again. The mutex keeps
    // concurrent first calls on one picture from encoding twice.
    if (!bytes_) {
        bytes_ = std::make_shared<const std::string>(encode());
    }
    return bytes_;
}

std::shared_ptr<const SlidePicture> drawn_slide_picture(int number, std::string_view title) {
    struct Cache {
        std::mutex mutex;
        std::map<std::pair<int, std::string>, std::shared_ptr<const SlidePicture>> pictures;
    };
    // Never destroyed: a worker thread may still export while the process exits.
    static Cache& cache = *new Cache;
    std::lock_guard lock(cache.mutex);
    // operator[] inserts an empty pointer for a new key, and the null test then creates the
    // picture. The map grows by one entry for each distinct number and title pair and is never
    // cleared.
    auto& picture = cache.pictures[{number, std::string(title)}];
    if (!picture) {
        picture = std::make_shared<DrawnSlidePicture>(number, std::string(title));
    }
    return picture;
}

std::shared_ptr<const SlidePicture> file_slide_picture(std::filesystem::path path) {
    // Nothing is cached here: each call makes a new object, so the same file given twice is read
    // and converted twice.
    return std::make_shared<FileSlidePicture>(std::move(path));
}

}  // namespace tavlo::standin
