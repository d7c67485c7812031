/*
 * Reads QR texts from an image file in a straight line: load the bytes, decode them to an image,
 * flatten that to grey pixels, scan, and collect the texts. The scanner and the frame are C
 * handles owned by smart pointers, so early returns release them too.
 */
#include "core/clipboard/qr.h"

#include <zbar.h>

#include <memory>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"

namespace sv::core::clipboard {
namespace {

struct ScannerDeleter {
  void operator()(zbar::zbar_image_scanner_t* scanner) const {
    zbar::zbar_image_scanner_destroy(scanner);
  }
};
struct ImageDeleter {
  void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

// One byte per pixel, rows without padding, as the decoder's "Y800" format wants.
std::vector<unsigned char> grey_pixels(const QImage& image) {
  const QImage grey = image.format() == QImage::Format_Grayscale8
                          ? image
                          : image.convertToFormat(QImage::Format_Grayscale8);
  // The width is used as the row length because QImage pads each row to a multiple of 4 bytes: a
  // grey image 5 pixels wide has 8-byte rows, of which 5 are copied.
  const auto width = static_cast<std::size_t>(grey.width());
  std::vector<unsigned char> pixels(width * static_cast<std::size_t>(grey.height()));
  for (int y = 0; y < grey.height(); ++y) {
    std::copy_n(grey.constScanLine(y), width,
                pixels.begin() + static_cast<std::ptrdiff_t>(y * width));
  }
  return pixels;
}

}  // namespace

Result<std::vector<std::string>> decode_qr_codes_task(const std::filesystem::path& path) {
  auto bytes = read_image_file(path);
  if (!bytes) return fail(std::move(bytes).error().context("open " + core::fs::path_utf8(path)));
  SV_TRY(auto image, decode_image(*bytes));
  const std::vector<unsigned char> pixels = grey_pixels(image);

  const std::unique_ptr<zbar::zbar_image_scanner_t, ScannerDeleter> scanner(
      zbar::zbar_image_scanner_create());
  // The order matters: ZBAR_NONE addresses all symbologies, so this turns everything off before
  // the next line turns QR codes back on.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  const std::unique_ptr<zbar::zbar_image_t, ImageDeleter> frame(zbar::zbar_image_create());
  zbar::zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(frame.get(), static_cast<unsigned>(image.width()),
                            static_cast<unsigned>(image.height()));
  // The frame borrows the pixels, and the null cleanup handler means it will not free them. The
  // vector must outlive the frame, which holds because it is declared earlier.
  zbar::zbar_image_set_data(frame.get(), pixels.data(), pixels.size(), nullptr);

  std::vector<std::string> texts;
  // Zero means nothing was found and a negative result means the scan failed; both give an empty
  // list, not an error.
  if (zbar::zbar_scan_image(scanner.get(), frame.get()) <= 0) return texts;
  for (const zbar::zbar_symbol_t* code = zbar::zbar_image_first_symbol(frame.get());
       code != nullptr; code = zbar::zbar_symbol_next(code)) {
    // The length is passed explicitly, so a NUL byte inside the data does not cut the text short.
    std::string text(zbar::zbar_symbol_get_data(code), zbar::zbar_symbol_get_data_length(code));
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace sv::core::clipboard
