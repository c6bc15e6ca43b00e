/*
 * Hands out a ScreenGeometry that asks Qt for the primary screen on every call, so the answer
 * follows screens as they change; when Qt reports no primary screen, both methods return an empty
 * QRect.
 */
#include "app/ui/media/screen_geometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace tavlo {

namespace {

class PrimaryScreenGeometry final : public ScreenGeometry {
  public:
    QRect geometry() const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect();
    }
    QRect available_geometry() const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }
};

}  // namespace

// Each call makes a new object, but the object holds no state of its own.
std::shared_ptr<const ScreenGeometry> primary_screen_geometry() {
    return std::make_shared<PrimaryScreenGeometry>();
}

}  // namespace tavlo
