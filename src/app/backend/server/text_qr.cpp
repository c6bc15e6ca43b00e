/*
 * Renders a QR code as text lines and prints them. Each character covers one module column and two
 * module rows using half-block glyphs. A symbol of size 21 with two light modules on each side
 * spans 25 rows, which become 13 lines.
 */
#include "app/backend/server/text_qr.h"

#include <qrcodegen/qrcodegen.hpp>

#include "app/backend/services/console_line.h"

namespace tavlo {

namespace {
constexpr int kQuietZoneModules = 2;
}

std::vector<std::string> text_qr_lines(std::string_view data) {
    using qrcodegen::QrCode;
    using qrcodegen::QrSegment;
    const std::vector<QrSegment> segments = QrSegment::makeSegments(std::string(data).c_str());
    // Low error correction, any version from 1 to 40, the mask chosen automatically (-1), and no
    // raising of the correction level.
    const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::LOW, 1, 40, -1, false);

    const int size = code.getSize();
    const int first = -kQuietZoneModules;
    const int end = size + kQuietZoneModules;
    // Outside the symbol is the quiet zone, which is light.
    auto light = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= size || y >= size) {
            return true;
        }
        return !code.getModule(x, y);
    };

    std::vector<std::string> lines;
    for (int y = first; y < end; y += 2) {
        std::string line;
        for (int x = first; x < end; ++x) {
            const bool top = light(x, y);
            // With an odd row count the last line has no bottom row, which counts as dark here.
            const bool bottom = y + 1 < end && light(x, y + 1);
            // Light modules are drawn as ink. Both light gives a full block, only the top an upper
            // half, only the bottom a lower half, and neither a space.
            if (top && bottom) {
                line += "\u2588";
            } else if (top) {
                line += "\u2580";
            } else if (bottom) {
                line += "\u2584";
            } else {
                line += ' ';
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void print_qr(std::string_view data, const std::function<void(std::string_view)>& print_line) {
    for (const std::string& line : text_qr_lines(data)) {
        // An empty function falls back to the console.
        if (print_line) {
            print_line(line);
        } else {
            print_console_line(line);
        }
    }
}

}  // namespace tavlo
