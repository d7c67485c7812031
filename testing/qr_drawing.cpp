/*
 * Encodes the text as a ZXing matrix and paints it cell by cell into a QImage, set cells black and
 * clear ones white.
 */
#include "testing/qr_drawing.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace sv::testing {

QImage draw_qr_code(const std::string& text, int side) {
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(4).setEncoding(ZXing::CharacterSet::UTF8);
  const ZXing::BitMatrix matrix = writer.encode(text, side, side);
  // Sized from the matrix, because ZXing enlarges a code that would not fit in `side`.
  QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
  for (int y = 0; y < matrix.height(); ++y) {
    for (int x = 0; x < matrix.width(); ++x) {
      image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
  }
  return image;
}

}  // namespace sv::testing
