#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <gtest/gtest.h>

#include "app/backend/services/automation/standin/standin_office.h"
#include "standin_test_helpers.h"

namespace tavlo::standin {
namespace {

using automation::ObjectPtr;
using namespace testing;
namespace fs = std::filesystem;

class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("tavlo-standin-test-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

QImage read_jpeg(const fs::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    EXPECT_EQ(reader.format(), "jpeg");
    return reader.read();
}

void export_slide(const ObjectPtr& presentation, std::int64_t index, const fs::path& path) {
    item(get_object(presentation, "Slides"), index)
        ->call("Export", {path.string(), std::string("JPG")});
}

// The slide pictures are drawn and encoded without any QGuiApplication in this binary.
TEST(StandinExportTest, ExportWritesADecodableSlidePictureAndReplacesTheFile) {
    const TempFolder folder;
    const auto office = StandinOffice::create_default();
    const auto presentation = active_presentation(*office);
    const fs::path path = folder.path() / "preview.jpg";
    std::ofstream(path) << "an older file that is no JPEG";

    export_slide(presentation, 2, path);
    const QImage second = read_jpeg(path);
    ASSERT_EQ(second.size(), QSize(1280, 720));
    std::set<QRgb> colours;
    for (int y = 0; y < second.height(); y += 16) {
        for (int x = 0; x < second.width(); x += 16) {
            colours.insert(second.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 50u) << "a slide, not a flat picture";

    export_slide(presentation, 1, path);
    EXPECT_NE(read_jpeg(path), second);
    EXPECT_EQ(office->export_count(), 2);
}

TEST(StandinExportTest, FailedExportsWriteNothingAndAreNotCounted) {
    const TempFolder folder;
    const auto office = StandinOffice::create_default();
    const auto slide = item(get_object(active_presentation(*office), "Slides"), std::int64_t{1});
    const fs::path path = folder.path() / "slide.png";

    EXPECT_NE(error_of([&] {
                  slide->call("Export", {path.string(), std::string("PNG")});
              }),
              "(no error)");
    EXPECT_FALSE(fs::exists(path));
    const fs::path unwritable = folder.path() / "missing" / "slide.jpg";
    EXPECT_EQ(error_of([&] {
                  slide->call("Export", {unwritable.string(), std::string("JPG")});
              }),
              "Slide.Export : The file cannot be written: " + unwritable.string());
    EXPECT_EQ(error_of([&] { slide->call("Export", {path.string()}); }),
              "Invalid number of parameters.");
    EXPECT_EQ(office->export_count(), 0);
}

class DeckFolderTest : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv("TAVLO_DECK"); }

    static void write_picture(const fs::path& path, QSize size, QColor colour) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
    }

    TempFolder temp;
};

TEST_F(DeckFolderTest, PicturesOfTheFolderBecomeTheSlidesInFileNameOrder) {
    const fs::path deck = temp.path() / "Holiday";
    fs::create_directories(deck);
    write_picture(deck / "b.png", QSize(300, 200), Qt::green);
    write_picture(deck / "a.png", QSize(200, 100), Qt::red);
    write_picture(deck / "c.bmp", QSize(100, 300), Qt::blue);
    write_picture(deck / "d.webp", QSize(64, 48), Qt::yellow);
    write_picture(deck / "e.jpg", QSize(80, 60), Qt::cyan);
    std::ofstream(deck / "notes.txt") << "not a picture";
    setenv("TAVLO_DECK", deck.c_str(), 1);

    const auto office = StandinOffice::create_default();
    const auto presentation = active_presentation(*office);
    EXPECT_EQ(automation::as_text(presentation->get("Name")), "Holiday.pptx");
    ASSERT_EQ(get_integer(get_object(presentation, "Slides"), "Count"), 5);

    const std::pair<QSize, QColor> expected[] = {{QSize(200, 100), Qt::red},
                                                 {QSize(300, 200), Qt::green},
                                                 {QSize(100, 300), Qt::blue},
                                                 {QSize(64, 48), Qt::yellow},
                                                 {QSize(80, 60), Qt::cyan}};
    for (int i = 0; i < 5; ++i) {
        const fs::path out = temp.path() / ("slide_" + std::to_string(i + 1) + ".jpg");
        export_slide(presentation, i + 1, out);
        const QImage picture = read_jpeg(out);
        EXPECT_EQ(picture.size(), expected[i].first);
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        EXPECT_NEAR(centre.red(), expected[i].second.red(), 8);
        EXPECT_NEAR(centre.green(), expected[i].second.green(), 8);
        EXPECT_NEAR(centre.blue(), expected[i].second.blue(), 8);
    }
    // A JPEG picture is handed over as it is, not encoded again.
    EXPECT_EQ(file_bytes(temp.path() / "slide_5.jpg"), file_bytes(deck / "e.jpg"));
}

TEST_F(DeckFolderTest, MissingOrPictureLessFolderFallsBackToTheDefaultDeckWithAMessage) {
    const fs::path empty = temp.path() / "empty";
    fs::create_directories(empty);
    const fs::path text_only = temp.path() / "text-only";
    fs::create_directories(text_only);
    std::ofstream(text_only / "readme.png") << "a text file wearing a picture's name";

    for (const fs::path& folder : {temp.path() / "missing", empty, text_only}) {
        setenv("TAVLO_DECK", folder.c_str(), 1);
        ::testing::internal::CaptureStderr();
        const auto office = StandinOffice::create_default();
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("TAVLO_DECK"), std::string::npos) << folder;
        EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
        EXPECT_NE(message.find("default deck"), std::string::npos) << message;
        const auto presentation = active_presentation(*office);
        EXPECT_EQ(automation::as_text(presentation->get("Name")), "Demo.pptx");
        EXPECT_EQ(get_integer(get_object(presentation, "Slides"), "Count"), 5);
    }
}

}  // namespace
}  // namespace tavlo::standin
