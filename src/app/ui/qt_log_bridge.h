#pragma once

namespace tavlo {

// Sends Qt's own messages (warnings of the platform plugin, of painting, of widgets) into the
// debug log as records under their category names, e.g. "qt.qpa.xcb" or "default".
void install_qt_message_handler();

}  // namespace tavlo
