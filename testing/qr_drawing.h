#pragma once

// QR codes drawn for the tests that read them back.

#include <string>

#include <QImage>

namespace sv::testing {

// A black-on-white QR code of `text` (UTF-8) about `side` pixels wide, with
// a quiet zone of four modules.
QImage draw_qr_code(const std::string& text, int side);

}  // namespace sv::testing
