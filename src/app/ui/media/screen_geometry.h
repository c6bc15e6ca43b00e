#pragma once

#include <QRect>

#include <memory>

namespace tavlo {

// Where the media windows read the primary screen's size. Behind an interface so the
// window arithmetic can be checked at any screen size without a real display.
class ScreenGeometry {
  public:
    virtual ~ScreenGeometry() = default;
    // The whole screen, task bar included.
    virtual QRect geometry() const = 0;
    // The screen less the task bar.
    virtual QRect available_geometry() const = 0;
};

// The primary screen as Qt reports it at the moment of each call.
std::shared_ptr<const ScreenGeometry> primary_screen_geometry();

// A screen of fixed size, for tests and benchmarks.
class FixedScreenGeometry final : public ScreenGeometry {
  public:
    FixedScreenGeometry(QRect geometry, QRect available_geometry)
        : geometry_(geometry), available_geometry_(available_geometry) {}
    QRect geometry() const override { return geometry_; }
    QRect available_geometry() const override { return available_geometry_; }

  private:
    QRect geometry_;
    QRect available_geometry_;
};

}  // namespace tavlo
