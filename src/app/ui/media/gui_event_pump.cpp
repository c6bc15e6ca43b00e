#include "app/ui/media/gui_event_pump.h"

#include "app/ui/media/drawing_overlay.h"
#include "app/ui/media/image_viewer.h"
#include "app/ui/media/live_player.h"

#include <boost/json/value.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace tavlo {

namespace {

// A value from a phone that does not have the type the event needs. The whole event is
// skipped; the pump goes on with the next one.
struct WrongType {};

double number_or(const boost::json::object& message, std::string_view key, double fallback) {
    const boost::json::value* value = message.if_contains(key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_number()) {
        throw WrongType{};
    }
    const double number = value->to_number<double>();
    if (!std::isfinite(number)) {
        throw WrongType{};
    }
    return number;
}

// Missing and null both mean "nothing"; a number is passed on, 0 included.
std::optional<double> optional_number(const boost::json::object& message, std::string_view key) {
    const boost::json::value* value = message.if_contains(key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return number_or(message, key, 0.0);
}

std::optional<std::string> optional_text(const boost::json::object& message, std::string_view key) {
    const boost::json::value* value = message.if_contains(key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw WrongType{};
    }
    return std::string(value->get_string());
}

// Any text is a state; a state of another type is simply not one of the three and so
// changes no stroke.
std::optional<std::string> state_of(const boost::json::object& payload) {
    const boost::json::value* value = payload.if_contains("state");
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return std::string(value->get_string());
}

bool text_equals(const boost::json::object& message, std::string_view key, std::string_view text) {
    const boost::json::value* value = message.if_contains(key);
    return value != nullptr && value->is_string() && value->get_string() == text;
}

template <class Window>
bool is_showing(const QPointer<Window>& window) {
    return window && window->isVisible();
}

// A window the pump stops referencing is deleted at once, so a long lesson of uploads
// (even a burst of them in one run) does not keep every picture in memory. The pump runs
// from the main window's timer, never from inside a media window's own handlers.
template <class Window>
void replace(QPointer<Window>& slot, Window* window) {
    delete slot.data();
    slot = window;
}

template <class Window>
void bring_up(Window* window, bool maximized) {
    if (maximized) {
        window->showMaximized();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

// A view of the event's bytes, valid while the string lives; the windows decode the
// picture and keep none of the bytes.
QByteArray view_of(const std::string& bytes) {
    return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

GuiEventPump::GuiEventPump(GuiQueue& gui_queue, ResponseQueue& response_queue,
                           QWidget* parent_window, std::shared_ptr<const ScreenGeometry> screen)
    : gui_queue_(gui_queue),
      response_queue_(response_queue),
      parent_window_(parent_window),
      screen_(std::move(screen)) {}

GuiEventPump::~GuiEventPump() {
    delete viewer_.data();
    delete live_player_.data();
    delete drawing_overlay_.data();
}

ImageViewer* GuiEventPump::viewer() const {
    return viewer_;
}
LivePlayer* GuiEventPump::live_player() const {
    return live_player_;
}
DrawingOverlay* GuiEventPump::drawing_overlay() const {
    return drawing_overlay_;
}

void GuiEventPump::check_gui_queue() {
    std::optional<std::string> last_live_frame;
    bool should_stop = false;

    while (std::optional<GuiEvent> event = gui_queue_.try_take()) {
        const std::string& type = event->type;
        if (type == "image_upload") {
            show_image(view_of(event->data_bytes));
        } else if (type == "start_live") {
            should_ignore_live_ = false;
        } else if (type == "image_control") {
            handle_image_control(event->data_message);
        } else if (type == "live_frame") {
            if (!should_ignore_live_) {
                last_live_frame = std::move(event->data_bytes);
            }
        } else if (type == "stop_live") {
            should_stop = true;
        } else if (type == "client_disconnected") {
            should_stop = true;
            if (is_showing(viewer_)) {
                viewer_->close();
            }
        } else if (type == "draw") {
            handle_draw(event->data_message);
        }
    }

    if (should_stop) {
        should_ignore_live_ = true;
        if (is_showing(live_player_)) {
            live_player_->close();
        }
        last_live_frame.reset();
    }
    if (last_live_frame) {
        show_live_frame(view_of(*last_live_frame));
    }
}

void GuiEventPump::handle_image_control(const boost::json::object& message) {
    if (!is_showing(viewer_)) {
        return;
    }
    try {
        if (text_equals(message, "cmd", "rotate")) {
            viewer_->rotate(number_or(message, "value", 90.0));
        } else if (text_equals(message, "cmd", "zoom")) {
            viewer_->zoom(number_or(message, "value", 1.0));
        } else if (text_equals(message, "cmd", "close")) {
            viewer_->close();
        }
    } catch (const WrongType&) {
    }
}

void GuiEventPump::handle_draw(const boost::json::object& message) {
    static const boost::json::object empty;
    const boost::json::object* payload = &empty;
    if (const boost::json::value* data = message.if_contains("data")) {
        if (!data->is_object()) {
            return;
        }
        payload = &data->get_object();
    }

    if (text_equals(*payload, "type", "clear")) {
        if (is_showing(drawing_overlay_)) {
            drawing_overlay_->clear_canvas();
        }
        return;
    }

    std::optional<std::string> state;
    double x = 0;
    double y = 0;
    std::optional<std::string> color;
    std::optional<double> width;
    try {
        state = state_of(*payload);
        x = number_or(*payload, "x", 0.0);
        y = number_or(*payload, "y", 0.0);
        color = optional_text(*payload, "color");
        width = optional_number(*payload, "width");
    } catch (const WrongType&) {
        return;
    }

    if (!is_showing(drawing_overlay_)) {
        replace(drawing_overlay_, new DrawingOverlay(parent_window_, screen_));
        bring_up(drawing_overlay_.data(), false);
    }
    drawing_overlay_->draw_point(state, x, y, color, width);
}

void GuiEventPump::show_image(const QByteArray& image_data) {
    if (is_showing(viewer_)) {
        viewer_->close();
    }
    replace(viewer_, new ImageViewer(image_data, parent_window_, screen_));
    bring_up(viewer_.data(), true);
}

void GuiEventPump::show_live_frame(const QByteArray& image_data) {
    if (!is_showing(live_player_)) {
        replace(live_player_, new LivePlayer(gui_queue_, response_queue_, parent_window_));
        bring_up(live_player_.data(), true);
    }
    live_player_->update_frame(image_data);
}

}  // namespace tavlo
