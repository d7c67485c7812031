#pragma once

// Test images as the bytes of their files.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <string>

namespace sv::testing {

// The start of a PNG file of 3 by 2 pixels, its signature and header chunk:
// enough for code that reads only the size.
inline const std::string kPng3x2Header =
    std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02", 24);

// A JPEG file of one colour, as a phone camera would send it; empty when
// the encoder is missing.
inline std::string jpeg_bytes(int width, int height, QColor color) {
  QImage pixels(width, height, QImage::Format_RGB32);
  pixels.fill(color);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!pixels.save(&buffer, "JPEG")) return {};
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace sv::testing
