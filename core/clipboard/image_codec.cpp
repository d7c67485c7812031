/*
 * Decoding tests the size twice, once as announced by the header and once as actually decoded,
 * with the pixel read between. Failures of the codecs and of the limits come back as error
 * results.
 */
#include "core/clipboard/image_codec.h"

#include <fmt/format.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <mutex>

namespace sv::core::clipboard {
namespace {

Result<void> check_size(std::int64_t width, std::int64_t height, const ImageDecodeLimits& limits) {
  // QImageReader reports an invalid size of -1 x -1 when it cannot tell. The test also keeps
  // negative values from turning into huge unsigned ones in the casts below.
  if (width <= 0 || height <= 0) return {};  // not announced; the decode decides
  if (!fits_decode_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                          limits)) {
    return fail(fmt::format("image of {} x {} pixels exceeds the decode limit", width, height));
  }
  return {};
}

}  // namespace

bool fits_decode_limits(std::uint64_t width, std::uint64_t height,
                        const ImageDecodeLimits& limits) {
  // The sides are tested first, so the product is formed only for sides already within max_side.
  return width <= limits.max_side && height <= limits.max_side &&
         width * height <= limits.max_pixels;
}

Result<QImage> decode_image(std::string_view bytes, const ImageDecodeLimits& limits) {
  static std::once_flag allocation_limit_set;
  std::call_once(allocation_limit_set,
                 [] { QImageReader::setAllocationLimit(kImageAllocationLimitMb); });

  // Wraps the caller's bytes without copying them; they need to stay valid only during this call.
  const QByteArray data =
      QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);

  // The header's size, read before any pixel is decoded.
  const QSize announced = reader.size();
  SV_TRY(check_size(announced.width(), announced.height(), limits));
  QImage image;
  if (!reader.read(&image)) return fail(reader.errorString().toStdString());
  if (image.isNull()) return fail("the image could not be decoded");
  // Catches images whose size was not announced and so passed the first check.
  SV_TRY(check_size(image.width(), image.height(), limits));
  return image;
}

Result<std::string> encode_png(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) {
    return fail(Error(writer.errorString().toStdString()).context("failed to encode PNG"));
  }
  // The explicit size matters because PNG data contains zero bytes.
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace sv::core::clipboard
