/*
 * Writes RGBA pixels as a PNG file held in a string. The pixel size is checked first, then the
 * rows are copied with their filter bytes, compressed by zlib into one stream and wrapped in
 * chunks behind the PNG signature. Each failure returns before any PNG output is built.
 */
#include "core/image/raster.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace sv::core::image {

namespace {

// PNG stores integers with the most significant byte first: 258 becomes 00 00 01 02.
void append_u32_be(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// One chunk: length, type, data and the CRC-32 of type and data.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  // The length counts the data alone, while the checksum also covers the type, so crc_start is
  // taken after the length is written.
  append_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t crc_start = out.size();
  out += type;
  out += data;
  const auto* covered = reinterpret_cast<const Bytef*>(out.data() + crc_start);
  append_u32_be(out, static_cast<std::uint32_t>(
                         crc32(0, covered, static_cast<uInt>(out.size() - crc_start))));
}

}  // namespace

Result<std::string> encode_rgba_png(const RgbaImage& image, std::size_t reserve) {
  if (image.width == 0 || image.height == 0) return fail("the image is empty");
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  // Dividing avoids a product that could overflow, and the check above keeps row_bytes above zero.
  // The remainder catches partial rows: for 2x2, 17 bytes give 17 / 8 = 2 but leave 1 over.
  if (image.pixels.size() / row_bytes != image.height || image.pixels.size() % row_bytes != 0) {
    return fail(fmt::format("{}x{} image has {} bytes of pixels", image.width, image.height,
                            image.pixels.size()));
  }
  // Every row is stored with filter type 0 (none) in front.
  std::string filtered;
  filtered.reserve((row_bytes + 1) * image.height);
  for (std::size_t row = 0; row < image.height; ++row) {
    filtered += '\0';
    filtered.append(image.pixels, row * row_bytes, row_bytes);
  }
  // uLong is 32 bits wide on Windows, so the size is checked before the casts below could cut it.
  if (filtered.size() > std::numeric_limits<uLong>::max()) return fail("image is too large");
  std::string compressed(compressBound(static_cast<uLong>(filtered.size())), '\0');
  // Goes in as the room available, the worst case from compressBound, and comes back as the bytes
  // written; the resize below drops the rest.
  uLongf compressed_size = static_cast<uLongf>(compressed.size());
  const int status = compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
                               reinterpret_cast<const Bytef*>(filtered.data()),
                               static_cast<uLong>(filtered.size()), Z_DEFAULT_COMPRESSION);
  if (status != Z_OK) return fail(fmt::format("zlib compression failed ({})", status));
  compressed.resize(compressed_size);

  std::string header;
  append_u32_be(header, image.width);
  append_u32_be(header, image.height);
  // Bit depth 8, colour type 6 (RGBA), compression 0, filter method 0, no interlace.
  header += std::string_view("\x08\x06\x00\x00\x00", 5);

  std::string png;
  // The 64 spare bytes cover the fixed parts: 8 for the signature, 25 for IHDR, 12 around the IDAT
  // data and 12 for IEND, 57 in all.
  png.reserve(std::max(reserve, compressed.size() + 64));
  png += std::string_view("\x89PNG\r\n\x1a\n", 8);
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", compressed);
  append_chunk(png, "IEND", {});
  return png;
}

}  // namespace sv::core::image
