/*
 * Checks the full-screen drawing overlay by feeding it points as fractions of the screen and
 * reading back pixels of its canvas pixmap. Each test gets a fresh overlay on a fixed 1920 x 1080
 * screen with a 1920 x 1040 work area, so a fraction such as 0.25 lands on a known pixel, here x =
 * 480. The helpers only wrap draw_point and the canvas image. The state strings start, move and
 * end carry a stroke from one call to the next, and a colour or width, once given, stays in the
 * overlay for later calls.
 */
#include "app/ui/media/drawing_overlay.h"

#include <QApplication>
#include <QImage>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace tavlo {
namespace {

using std::nullopt;

class DrawingOverlayTest : public ::testing::Test {
  protected:
    // Forwards to draw_point. A nullopt colour or width leaves the overlay's current pen
    // unchanged, as ColourAndWidthChangeOnEveryStateAndLast checks.
    void point(const char* state, double xr, double yr, std::optional<std::string> color = nullopt,
               std::optional<double> width = nullopt) {
        overlay.draw_point(std::string(state), xr, yr, color, width);
    }

    // Pixel (x, y) of the canvas.
    QColor at(int x, int y) const { return overlay.canvas().toImage().pixelColor(x, y); }
    // A pixel counts as blank only when it is fully transparent, whatever its RGB values.
    bool blank(int x, int y) const { return at(x, y).alpha() == 0; }
    // Copies the canvas to an image once, then returns false at the first pixel with any alpha.
    bool canvas_is_blank() const {
        const QImage image = overlay.canvas().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() != 0) {
                    return false;
                }
            }
        }
        return true;
    }

    // A null parent makes the overlay its own window. The first test expects the full screen rect,
    // not the 1040-high work area, as its geometry.
    DrawingOverlay overlay{nullptr, std::make_shared<FixedScreenGeometry>(QRect(0, 0, 1920, 1080),
                                                                          QRect(0, 0, 1920, 1040))};
};

TEST_F(DrawingOverlayTest, CoversTheWholeScreenTransparentAndDeafToTheMouse) {
    EXPECT_EQ(overlay.geometry(), QRect(0, 0, 1920, 1080));  // task bar included
    EXPECT_EQ(overlay.canvas().size(), QSize(1920, 1080));
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Masking with WindowType_Mask separates the window type from the hint flags, so this checks
    // that the type is exactly Tool.
    EXPECT_EQ(overlay.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(canvas_is_blank());
}

TEST_F(DrawingOverlayTest, DrawsARedThreePixelLineWithRoundEnds) {
    // The default pen is red and 3 px wide, and this stroke runs from (480, 540) to (960, 540).
    point("start", 0.25, 0.5);
    point("move", 0.5, 0.5);

    // Centred on the pixel edge y = 540: rows 539 and 540 fully, 538 and 541 half covered.
    EXPECT_EQ(at(720, 539), QColor(Qt::red));
    EXPECT_EQ(at(720, 540), QColor(Qt::red));
    // Half coverage gives alpha near 128. The tolerance of 8 absorbs antialiasing rounding.
    EXPECT_NEAR(at(720, 538).alpha(), 128, 8);
    EXPECT_NEAR(at(720, 541).alpha(), 128, 8);
    // A hue of 0 shows that the half-covered edge is still pure red rather than a blend.
    EXPECT_EQ(at(720, 538).hue(), 0);
    EXPECT_TRUE(blank(720, 537));
    EXPECT_TRUE(blank(720, 542));
    // The caps reach half the width past each end, and no further.
    EXPECT_GT(at(479, 539).alpha(), 0);
    EXPECT_GT(at(960, 540).alpha(), 0);
    EXPECT_TRUE(blank(477, 540));
    EXPECT_TRUE(blank(962, 540));
}

TEST_F(DrawingOverlayTest, EndsAreRound) {
    // A 21 px width makes the cap shape measurable: a radius of 10.5 around each end.
    point("start", 0.25, 0.5, nullopt, 21);
    point("move", 0.5, 0.5);
    EXPECT_EQ(at(471, 540), QColor(Qt::red));  // the cap reaches 10.5 px past the end
    EXPECT_TRUE(blank(471, 531));              // a square cap would fill this corner
    // The corner near (968, 548) lies more than 10.5 px from the end (960, 540), so a round cap
    // leaves it blank.
    EXPECT_TRUE(blank(968, 548));
    // (480, 531) is about 8.5 px straight above the start point, inside the radius, so it is
    // painted.
    EXPECT_EQ(at(480, 531), QColor(Qt::red));
}

// A start followed by an end, with no move between them, paints nothing, not even a dot.
TEST_F(DrawingOverlayTest, StartThenEndDrawsNothing) {
    point("start", 0.25, 0.5);
    point("end", 0.5, 0.5);
    point("move", 0.6, 0.5);  // the stroke ended: this only starts a new one
    EXPECT_TRUE(canvas_is_blank());
}

TEST_F(DrawingOverlayTest, EraserClearsABandAndLeavesThePenColour) {
    // A 20 px red band along y = 540 is crossed by a 6 px eraser stroke down x = 720, from y = 432
    // to y = 648.
    point("start", 0.25, 0.5, nullopt, 20);
    point("move", 0.5, 0.5);
    point("start", 0.375, 0.4, nullopt, 6);
    // The colour eraser applies to this move only. The later pen_color check shows it does not
    // replace the stored colour.
    point("move", 0.375, 0.6, "eraser");

    EXPECT_TRUE(blank(720, 540));
    // (718, 535) lies within the eraser's 3 px half-width and inside the band.
    EXPECT_TRUE(blank(718, 535));
    // Twenty pixels to either side of the eraser, the band is untouched.
    EXPECT_EQ(at(700, 540), QColor(Qt::red));
    EXPECT_EQ(at(740, 540), QColor(Qt::red));
    EXPECT_EQ(overlay.pen_color(), QColor(Qt::red));

    point("move", 0.375, 0.9);  // no colour: draws again, in red
    // (720, 800) lies on the new segment from (720, 648) to (720, 972).
    EXPECT_EQ(at(720, 800), QColor(Qt::red));
}

TEST_F(DrawingOverlayTest, AClearMidStrokeEmptiesTheCanvasAndTheStrokeGoesOn) {
    point("start", 0.1, 0.1);
    point("move", 0.2, 0.1);
    // Clearing wipes the pixels but keeps the stroke state, so the next move still joins from
    // (384, 108).
    overlay.clear_canvas();
    EXPECT_TRUE(canvas_is_blank());

    point("move", 0.2, 0.2);
    EXPECT_EQ(at(384, 160), QColor(Qt::red));  // from (384, 108) down to (384, 216)
    // (300, 108) lay on the wiped first segment from (192, 108) to (384, 108), and it stays blank.
    EXPECT_TRUE(blank(300, 108));
}

TEST_F(DrawingOverlayTest, ColourAndWidthChangeOnEveryStateAndLast) {
    // Even the state end applies the colour and width. The width 7.9 truncates to 7.
    point("end", 0.1, 0.1, "#00ff00", 7.9);
    EXPECT_TRUE(canvas_is_blank());
    EXPECT_EQ(overlay.pen_color(), QColor(Qt::green));
    EXPECT_EQ(overlay.pen_width(), 7);

    // An unrecognised state such as hover still sets the colour, and a named colour is accepted.
    point("hover", 0.1, 0.1, "blue");
    EXPECT_EQ(overlay.pen_color(), QColor(Qt::blue));

    struct WidthCase {
        std::optional<double> given;
        int width_after;
    };
    // The cases run in order, so an absent or zero width keeps what the previous case left. 0.5
    // truncates to 0, a negative width gives 0, and 1e12 is capped at 1000.
    const WidthCase widths[] = {
        {nullopt, 7}, {0.0, 7}, {0.5, 0}, {12.0, 12}, {-5.0, 0}, {1e12, 1000}, {2.0, 2},
    };
    for (const WidthCase& c : widths) {
        point("start", 0.1, 0.1, nullopt, c.given);
        // A -1 in the failure message marks the absent-width case.
        EXPECT_EQ(overlay.pen_width(), c.width_after) << (c.given ? *c.given : -1);
    }

    // Neither an unparseable name nor an empty string changes the pen, which stays blue.
    point("start", 0.1, 0.1, "no such colour");
    point("start", 0.1, 0.1, "");
    EXPECT_EQ(overlay.pen_color(), QColor(Qt::blue));
}

TEST_F(DrawingOverlayTest, TruncatesTowardZeroAndClampsFarPoints) {
    // Fractions are scaled by 1920 and 1080 and truncated toward zero. -0.0001 x 1920 = -0.19
    // gives 0, and 0.99999 x 1080 = 1079.99 gives 1079.
    point("start", -0.0001, 0.99999);
    EXPECT_EQ(overlay.last_point(), QPoint(0, 1079));
    // Exactly 1.0 maps to (1920, 1080), one past the last pixel; the point is not clamped to the
    // canvas.
    point("start", 1.0, 1.0);
    EXPECT_EQ(overlay.last_point(), QPoint(1920, 1080));

    point("start", 0.5, 0.5);
    point("move", 1e300, -1e300);  // must neither crash nor hang
    // The far point is clamped to max_coordinate_px on each axis, keeping its sign.
    EXPECT_EQ(overlay.last_point(), QPoint(int(DrawingOverlay::max_coordinate_px),
                                           -int(DrawingOverlay::max_coordinate_px)));
    // The clamped segment still paints next to its start at (960, 540).
    EXPECT_EQ(at(961, 539), QColor(Qt::red));
}

TEST_F(DrawingOverlayTest, AResizeKeepsStrokesAtTheirPixelPositions) {
    point("start", 0.25, 0.5);
    point("move", 0.5, 0.5);
    // Each resize is followed by a QResizeEvent sent by hand, so the overlay handles it before the
    // next check.
    overlay.resize(800, 600);
    QResizeEvent shrink(QSize(800, 600), QSize(1920, 1080));
    QApplication::sendEvent(&overlay, &shrink);
    EXPECT_EQ(overlay.canvas().size(), QSize(800, 600));
    overlay.resize(1920, 1080);
    QResizeEvent grow(QSize(1920, 1080), QSize(800, 600));
    QApplication::sendEvent(&overlay, &grow);
    // Pixels that fit inside 800 x 600 keep their place when the canvas grows back, so (600, 540)
    // is still red.
    EXPECT_EQ(at(600, 540), QColor(Qt::red));
    EXPECT_TRUE(blank(900, 540));  // cut off while the canvas was small
}

}  // namespace
}  // namespace tavlo
