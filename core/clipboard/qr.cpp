#include "core/clipboard/qr.h"

// Texts of decoded codes as UTF-8.
#define ZX_USE_UTF8

#include <ZXing/ReadBarcode.h>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"

namespace sv::core::clipboard {

Result<std::vector<std::string>> decode_qr_codes_task(const std::filesystem::path& path) {
  auto bytes = read_image_file(path);
  if (!bytes) return fail(std::move(bytes).error().context("open " + core::fs::path_utf8(path)));
  SV_TRY(auto image, decode_image(*bytes));
  const QImage grey = image.format() == QImage::Format_Grayscale8
                          ? image
                          : image.convertToFormat(QImage::Format_Grayscale8);

  const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                              ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
  const ZXing::DecodeHints hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
  std::vector<std::string> texts;
  for (const ZXing::Result& code : ZXing::ReadBarcodes(view, hints)) {
    if (!code.isValid()) continue;
    std::string text = code.text();
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace sv::core::clipboard
