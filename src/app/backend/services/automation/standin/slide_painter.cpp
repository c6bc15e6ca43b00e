/*
 * Paints a slide picture using only filled shapes and a block font, with colours taken from a
 * fixed palette according to the slide number. paint_slide lays down a diagonal gradient, two
 * translucent circles and a dark rounded card. It then draws the title at the top left, scaled to
 * fit, and the number centred and large with an offset shadow. draw_block_text turns each
 * character into filled squares taken from its glyph rows, and text_width gives the width such a
 * string takes at a given cell size, which is used to centre the number.
 */
#include "app/backend/services/automation/standin/slide_painter.h"

#include <algorithm>
#include <array>
#include <string>

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "app/backend/services/automation/standin/block_font.h"

namespace tavlo::standin {

namespace {

// from and to are the two background gradient stops. accent colours the title underline, the
// number and the bottom band.
struct Palette {
    QColor from;
    QColor to;
    QColor accent;
};

// Slides cycle through these six palettes by number: slide 1 and slide 7 use the first entry.
const std::array<Palette, 6> kPalettes = {{
    {QColor(0x1e, 0x3a, 0x8a), QColor(0x7c, 0x3a, 0xed), QColor(0xfb, 0xbf, 0x24)},
    {QColor(0x0f, 0x76, 0x6e), QColor(0x0e, 0xa5, 0xe9), QColor(0xfd, 0xe6, 0x8a)},
    {QColor(0x9f, 0x12, 0x39), QColor(0xf9, 0x73, 0x16), QColor(0xfe, 0xf3, 0xc7)},
    {QColor(0x16, 0x65, 0x34), QColor(0x84, 0xcc, 0x16), QColor(0xec, 0xfc, 0xcb)},
    {QColor(0x0f, 0x17, 0x2a), QColor(0x33, 0x41, 0x55), QColor(0x38, 0xbd, 0xf8)},
    {QColor(0x70, 0x1a, 0x75), QColor(0xdb, 0x27, 0x77), QColor(0xa5, 0xf3, 0xfc)},
}};

// Each character advances by its glyph width plus one empty column of cells.
constexpr double kAdvanceCells = block_font::kColumns + 1;

double text_width(std::size_t characters, double cell) {
    // The width excludes the gap after the last glyph: n characters span (n × kAdvanceCells − 1)
    // cells. Zero characters give 0 rather than −cell.
    return characters == 0 ? 0.0 : (static_cast<double>(characters) * kAdvanceCells - 1) * cell;
}

void draw_block_text(QPainter& painter, QPointF origin, const std::u32string& text, double cell,
                     const QColor& colour) {
    // Slightly smaller squares than the cell leave a fine grid, which reads as a pixel font.
    const double block = cell * 0.86;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = block_font::glyph_for(text[i]);
        const double left = origin.x() + static_cast<double>(i) * kAdvanceCells * cell;
        for (int row = 0; row < block_font::kRows; ++row) {
            for (int column = 0; column < block_font::kColumns; ++column) {
                // The bits of each glyph row are read from the most significant used bit: column 0
                // tests bit kColumns − 1, so the leftmost square comes from the top bit.
                if (glyph[row] & (1u << (block_font::kColumns - 1 - column))) {
                    painter.fillRect(
                        QRectF(left + column * cell, origin.y() + row * cell, block, block),
                        colour);
                }
            }
        }
    }
}

}  // namespace

QImage paint_slide(int number, std::string_view title) {
    // Numbers below 1 are raised to 1, so 0 and negative numbers use the first palette. Slide 8
    // uses (8 − 1) % 6 = 1, the second palette.
    const Palette& palette =
        kPalettes[static_cast<std::size_t>(std::max(number, 1) - 1) % kPalettes.size()];
    QImage image(kSlideWidth, kSlideHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient background(0, 0, kSlideWidth, kSlideHeight);
    background.setColorAt(0, palette.from);
    background.setColorAt(1, palette.to);
    painter.fillRect(image.rect(), background);

    // Soft light circles give the background some depth.
    painter.setPen(Qt::NoPen);
    QRadialGradient glow(QPointF(1060, 130), 420);
    glow.setColorAt(0, QColor(255, 255, 255, 70));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(1060, 130), 420, 420);
    painter.setBrush(QColor(255, 255, 255, 22));
    painter.drawEllipse(QPointF(140, 690), 260, 260);

    // A card behind the number.
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawRoundedRect(QRectF(340, 200, 600, 400), 36, 36);

    const std::u32string title_text = block_font::decode_utf8(title);
    // The cell size is the 1120 pixels left after the margins, divided by the title's advance in
    // cells, then clamped to 3..11. Short titles stop growing at 11 and long ones stop shrinking
    // at 3. An empty title divides by 1.
    const double title_cell =
        std::clamp((kSlideWidth - 160.0) /
                       std::max<double>(1, static_cast<double>(title_text.size()) * kAdvanceCells),
                   3.0, 11.0);
    draw_block_text(painter, QPointF(80, 70), title_text, title_cell, Qt::white);
    // An accent bar 160 wide and 8 high is placed 8 cells below the title's top edge.
    painter.fillRect(QRectF(80, 70 + 8 * title_cell, 160, 8), palette.accent);

    const std::u32string digits = block_font::decode_utf8(std::to_string(number));
    // The number's cell fits the digits into 520 pixels, capped at 40. The digits are then centred
    // horizontally and about y = 400 vertically.
    const double number_cell = std::min(40.0, 520.0 / (digits.size() * kAdvanceCells));
    const double number_width = text_width(digits.size(), number_cell);
    const QPointF number_origin((kSlideWidth - number_width) / 2,
                                400 - block_font::kRows * number_cell / 2);
    // The translucent black shadow is drawn first, 8 pixels to the right and 8 down, so the accent
    // digits drawn afterwards cover it.
    draw_block_text(painter, number_origin + QPointF(8, 8), digits, number_cell,
                    QColor(0, 0, 0, 90));
    draw_block_text(painter, number_origin, digits, number_cell, palette.accent);

    painter.fillRect(QRectF(0, kSlideHeight - 16, kSlideWidth, 16), palette.accent);
    // end() finishes painting before the image is returned by value.
    painter.end();
    return image;
}

}  // namespace tavlo::standin
