#pragma once

#include <string_view>

#include <QImage>

// Draws the pictures of the stand-in's own slides with QPainter shapes only (no QFont), so
// it works in any thread and without a QGuiApplication.
namespace tavlo::standin {

inline constexpr int kSlideWidth = 1280;
inline constexpr int kSlideHeight = 720;

// A 1280 × 720 slide: a coloured background chosen by number, the title across the top
// and the number large in the middle.
QImage paint_slide(int number, std::string_view title);

}  // namespace tavlo::standin
