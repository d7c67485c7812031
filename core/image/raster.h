#pragma once

// Raster basics that every platform layer shares and that need no image
// library: RGBA pixels, the limits every image decode obeys, and a PNG
// writer for plain RGBA pixels (zlib only, so the Windows build can use it).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace sv::core::image {

// 8-bit pixels in the order red, green, blue, alpha; rows from top to bottom
// without padding, so `pixels` holds width x 4 x height bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// Images larger than this are refused from their header, before any pixel
// memory is taken.
struct ImageDecodeLimits {
  std::uint32_t max_side = 32768;
  std::uint64_t max_pixels = std::uint64_t{8192} * 8192;
};

// The PNG file of the pixels: 8 bits per channel, colour type RGBA, not
// interlaced, with the chunks IHDR, IDAT and IEND only. `reserve` is the
// output capacity taken up front. An image of width or height 0 fails with
// "the image is empty".
[[nodiscard]] Result<std::string> encode_rgba_png(const RgbaImage& image, std::size_t reserve = 0);

}  // namespace sv::core::image
