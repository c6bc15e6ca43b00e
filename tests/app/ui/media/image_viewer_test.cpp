/*
 * Checks the image viewer window, built from encoded picture bytes on a fixed 1920 x 1080 screen
 * with a 1920 x 1040 work area. Tests open a viewer over a PNG of a given size. They press its six
 * buttons by their index among its children, send Ctrl+wheel events, and read back scale_factor,
 * angle and the size of the label's pixmap. The static scaled_box, which turns a rotated size and
 * a scale into a pixmap size within side and pixel-count bounds, is also tested on its own.
 */
#include "app/ui/media/image_viewer.h"

#include "media_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace tavlo {
namespace {

using media_test::encoded_picture;
using media_test::shown_size;

// A 1920 x 1080 screen whose task bar leaves 1920 x 1040.
std::shared_ptr<const ScreenGeometry> screen_1080p() {
    return std::make_shared<FixedScreenGeometry>(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040));
}

class ImageViewerTest : public ::testing::Test {
  protected:
    // The viewer has no parent, and the unique_ptr deletes it at the end of each test.
    std::unique_ptr<ImageViewer> open(int width, int height) {
        return std::make_unique<ImageViewer>(encoded_picture(width, height, Qt::darkCyan, "PNG"),
                                             nullptr, screen_1080p());
    }

    static QPushButton* button(ImageViewer& viewer, int index) {
        // Relies on findChildren listing the buttons in the order the first test pins down: index
        // 0 turns left, 1 right, 2 and 3 zoom, 4 fits and 5 closes.
        return viewer.findChildren<QPushButton*>().at(index);
    }

    static void ctrl_wheel(ImageViewer& viewer, QPoint angle_delta) {
        // A delta of 120 is one wheel notch. With Control held, the viewer zooms: an upward notch
        // multiplies the scale by 1.1, and a downward or sideways one by 0.9.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), angle_delta, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewer, &event);
    }
};

TEST_F(ImageViewerTest, BuildsTheFramelessBlackWindowWithSixButtonsInOrder) {
    const auto viewer = open(400, 300);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("学生作品展示"));
    const Qt::WindowFlags flags = viewer->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // A 400 x 300 picture opens in an 800 x 600 window.
    EXPECT_EQ(viewer->size(), QSize(800, 600));
    EXPECT_EQ(viewer->styleSheet(), QStringLiteral("background-color: black;"));
    EXPECT_TRUE(viewer->scroll_area()->widgetResizable());

    const QStringList expected = {"↺ 向左旋转", "↻ 向右旋转", "🔍 放大",
                                  "🔍 缩小",     "⛶ 适应窗口", "❌ 关闭"};
    const auto buttons = viewer->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(buttons[i]->text(), expected[i]);
    }
    // The close button alone carries the red fill and border checked below.
    EXPECT_TRUE(buttons[0]->styleSheet().contains("border: 1px solid white"));
    EXPECT_TRUE(buttons[5]->styleSheet().contains("background-color: #d32f2f"));
    EXPECT_TRUE(buttons[5]->styleSheet().contains("border: 1px solid #f44336"));
    EXPECT_TRUE(buttons[5]->styleSheet().contains("rgba(255, 255, 255, 0.2)"));
}

TEST_F(ImageViewerTest, FitsALargePictureToTheWorkAreaAndTurnsItWithTheSameScale) {
    // The expected scale is 920 / 3000, so the 3000 px height becomes at most 920 px.
    const auto viewer = open(4000, 3000);
    // 920 / 3000 in doubles lies just under 0.30666..., so 3000 x scale truncates to 919.
    EXPECT_DOUBLE_EQ(viewer->scale_factor(), 920.0 / 3000.0);
    EXPECT_EQ(shown_size(viewer->image_label()), QSize(1225, 919));

    // A quarter turn keeps the scale, so the shown box swaps sides instead of fitting again.
    viewer->rotate(90);
    EXPECT_EQ(shown_size(viewer->image_label()), QSize(919, 1226));
    viewer->fit_to_window();
    EXPECT_EQ(viewer->scale_factor(), 920.0 / 3000.0);
    EXPECT_EQ(shown_size(viewer->image_label()), QSize(919, 1226));
}

TEST_F(ImageViewerTest, ShowsAPictureThatFitsAtItsOwnSize) {
    const auto viewer = open(400, 300);
    EXPECT_EQ(viewer->scale_factor(), 1.0);
    EXPECT_EQ(shown_size(viewer->image_label()), QSize(400, 300));
    EXPECT_EQ(viewer->image_label()->alignment(), Qt::AlignCenter);
}

TEST_F(ImageViewerTest, TurnsModuloAFullCircleAndNeverNegative) {
    const auto viewer = open(40, 30);
    // A left turn from 0 wraps to 270.
    button(*viewer, 0)->click();
    EXPECT_EQ(viewer->angle(), 270.0);
    button(*viewer, 1)->click();
    EXPECT_EQ(viewer->angle(), 0.0);
    // Three right turns from 0 reach 270, and a fourth wraps back to 0.
    for (int i = 0; i < 3; ++i) {
        button(*viewer, 1)->click();
    }
    EXPECT_EQ(viewer->angle(), 270.0);
    button(*viewer, 1)->click();
    EXPECT_EQ(viewer->angle(), 0.0);
    // -45.5 from 0 wraps to 314.5.
    viewer->rotate(-45.5);
    EXPECT_EQ(viewer->angle(), 314.5);
    viewer->rotate(-1e-20);  // rounds to a whole turn, which must read 0, not 360
    EXPECT_GE(viewer->angle(), 0.0);
    EXPECT_LT(viewer->angle(), 360.0);
}

TEST_F(ImageViewerTest, ShowsA45DegreeTurnInsideItsLargerBoundingBox) {
    const auto viewer = open(400, 300);
    viewer->rotate(45);
    const QSize shown = shown_size(viewer->image_label());
    EXPECT_NEAR(shown.width(), 495, 2);  // (400 + 300) / sqrt(2)
    EXPECT_NEAR(shown.height(), 495, 2);
}

TEST_F(ImageViewerTest, ZoomStepsMultiplyTheScale) {
    const auto viewer = open(400, 300);
    // 1.2 and then 0.8 multiply together rather than cancel.
    button(*viewer, 2)->click();
    button(*viewer, 3)->click();
    EXPECT_DOUBLE_EQ(viewer->scale_factor(), 1.2 * 0.8);  // 0.96, not back to 1.0

    viewer->fit_to_window();
    ctrl_wheel(*viewer, QPoint(0, 120));
    ctrl_wheel(*viewer, QPoint(0, -120));
    EXPECT_DOUBLE_EQ(viewer->scale_factor(), 1.1 * 0.9);  // 0.99

    viewer->fit_to_window();
    ctrl_wheel(*viewer, QPoint(120, 0));  // sideways only: zooms out
    EXPECT_DOUBLE_EQ(viewer->scale_factor(), 0.9);
    // 0.9 x 400 x 300 gives 360 x 270.
    EXPECT_EQ(shown_size(viewer->image_label()), QSize(360, 270));
}

TEST_F(ImageViewerTest, ScalesOfZeroOrLessShowNothingUntilAFit) {
    const auto viewer = open(400, 300);
    // A scale of 0 leaves the label with no pixmap. Multiplying it by -2 still leaves a scale that
    // is not positive.
    viewer->zoom(0);
    EXPECT_TRUE(viewer->image_label()->pixmap().isNull());
    viewer->zoom(-2);
    EXPECT_TRUE(viewer->image_label()->pixmap().isNull());
    // Fitting restores the 1.0 scale for a picture that fits.
    viewer->fit_to_window();
    EXPECT_EQ(shown_size(viewer->image_label()), QSize(400, 300));
}

TEST_F(ImageViewerTest, CapsAHugeZoomAndReturnsExactlyWhenZoomedBack) {
    const auto viewer = open(400, 300);
    // The scale is kept exactly while the pixmap is capped by max_side_px and max_pixel_count. 400
    // x 1024 would be 409600 px wide.
    viewer->zoom(1024.0);
    const QSize capped = shown_size(viewer->image_label());
    EXPECT_LE(capped.width(), ImageViewer::max_side_px);
    EXPECT_LE(double(capped.width()) * capped.height(), ImageViewer::max_pixel_count);
    EXPECT_GT(capped.width(), 8000);
    EXPECT_EQ(viewer->scale_factor(), 1024.0);

    // 1024 is a power of two, so multiplying by 1/1024 returns exactly to 1.0.
    viewer->zoom(1.0 / 1024.0);
    EXPECT_EQ(viewer->scale_factor(), 1.0);
    EXPECT_EQ(shown_size(viewer->image_label()), QSize(400, 300));

    // Two factors of 1e300 overflow the scale to infinity, and the shown size must still respect
    // the side cap.
    viewer->zoom(1e300);
    viewer->zoom(1e300);  // infinite
    EXPECT_LE(shown_size(viewer->image_label()).width(), ImageViewer::max_side_px);
}

TEST(ImageViewerScaledBox, TruncatesAndBoundsEachSide) {
    struct Case {
        QSize turned;
        double scale;
        QSize box;
    };
    // Each side is scale times the turned side, truncated, and a scale of zero or less gives 0 x
    // 0. 4000 x 0.30666 = 1226.7 gives 1226, and 400 x 0.001 = 0.4 gives 0.
    const Case cases[] = {
        {{4000, 3000}, 920.0 / 3000.0, {1226, 919}},
        {{400, 300}, 0.5, {200, 150}},
        {{400, 300}, 0.001, {0, 0}},
        {{400, 300}, 0.0, {0, 0}},
        {{400, 300}, -1.0, {0, 0}},
        {{100000, 10}, 1.0, {16384, 1}},      // side bound binds first for a thin strip
        {{10000, 10000}, 1.0, {8192, 8192}},  // 256 MiB of 32-bit pixels
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageViewer::scaled_box(c.turned, c.scale), c.box)
            << c.turned.width() << "x" << c.turned.height() << " at " << c.scale;
    }
}

TEST_F(ImageViewerTest, BytesThatDoNotDecodeGiveAnEmptyWindowWhoseButtonsStillWork) {
    // Bytes that do not decode leave the scale at 1.0 and a null pixmap.
    ImageViewer viewer(QByteArray("not a picture"), nullptr, screen_1080p());
    EXPECT_EQ(viewer.scale_factor(), 1.0);
    // Presses every button except close, and none of them creates a pixmap.
    for (int i = 0; i < 5; ++i) {
        button(viewer, i)->click();
    }
    EXPECT_TRUE(viewer.image_label()->pixmap().isNull());
    EXPECT_EQ(viewer.findChildren<QPushButton*>().size(), 6);
}

TEST_F(ImageViewerTest, CloseButtonAndEscapeHideTheWindow) {
    const auto viewer = open(40, 30);
    viewer->show();
    // Close only hides the window, so the same viewer can be shown again for the Escape check.
    button(*viewer, 5)->click();
    EXPECT_FALSE(viewer->isVisible());

    viewer->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &escape);
    EXPECT_FALSE(viewer->isVisible());
}

}  // namespace
}  // namespace tavlo
