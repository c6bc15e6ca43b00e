/*
 * Turns a folder of image files into a DeckFolder: its regular files that Qt can read as pictures,
 * sorted by file name, and a presentation name made from the folder's own name plus ".pptx".
 * Problems are written as text to the given stream and end in nullopt rather than an exception.
 * Filesystem calls report through an error_code, so an error while listing stops the listing
 * instead of throwing.
 */
#include "app/backend/services/automation/standin/deck_folder.h"

#include <algorithm>
#include <system_error>

#include <QByteArray>
#include <QImageReader>
#include <QList>
#include <QString>

namespace tavlo::standin {

namespace {

bool is_picture(const std::filesystem::path& path) {
    // The extension is compared lower-case and without its dot against Qt's format names, so
    // "Slide.PNG" gives "png".
    QByteArray extension = QByteArray::fromStdString(path.extension().string()).toLower();
    if (extension.startsWith('.')) {
        extension.remove(0, 1);
    }
    if (!QImageReader::supportedImageFormats().contains(extension)) {
        return false;
    }
    // A known extension is not enough: the reader must also find readable content, so a misnamed
    // or broken file is skipped.
    QImageReader reader(QString::fromStdString(path.string()));
    return reader.canRead();
}

std::string folder_name(const std::filesystem::path& folder) {
    std::error_code error;
    // absolute lets a relative folder such as "." yield a real name; lexically_normal turns
    // "/a/b/." into "/a/b/", and the step below drops the trailing separator so that filename is
    // "b".
    std::filesystem::path full = std::filesystem::absolute(folder, error).lexically_normal();
    if (full.has_relative_path() && !full.has_filename()) {
        full = full.parent_path();
    }
    const std::string name = full.filename().string();
    // A root folder has no file name, so the deck is then called "Deck".
    return name.empty() ? "Deck" : name;
}

}  // namespace

std::optional<DeckFolder> load_deck_folder(const std::filesystem::path& folder,
                                           std::ostream& errors) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        errors << "TAVLO_DECK: \"" << folder.string()
               << "\" is not a folder that can be read; showing the default deck instead."
               << std::endl;
        return std::nullopt;
    }
    DeckFolder deck;
    // The loop ends at the first error, from the iterator or from is_regular_file, keeping the
    // pictures found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) && is_picture(it->path())) {
            deck.pictures.push_back(it->path());
        }
    }
    if (deck.pictures.empty()) {
        errors << "TAVLO_DECK: the folder \"" << folder.string()
               << "\" holds no picture (jpg, jpeg, png, bmp, webp); showing the default deck "
                  "instead."
               << std::endl;
        return std::nullopt;
    }
    // Only file names are compared, character by character, so "10.png" comes before "2.png".
    std::sort(deck.pictures.begin(), deck.pictures.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    deck.presentation_name = folder_name(folder) + ".pptx";
    return deck;
}

}  // namespace tavlo::standin
