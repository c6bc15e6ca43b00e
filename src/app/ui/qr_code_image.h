#pragma once

#include <QImage>

#include <qrcodegen.hpp>

#include <string>

namespace tavlo {

// Level L, the smallest version from 1 up that holds the text; segments and mask as the
// encoder chooses.
qrcodegen::QrCode encode_qr_code(const std::string& text);

// Black modules on white, `module_px` pixels a module, with a white border of
// `border_modules` modules on every side.
QImage draw_qr_code(const qrcodegen::QrCode& code, int module_px = 10, int border_modules = 2);

}  // namespace tavlo
