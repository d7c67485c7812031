#pragma once

// Raster images at the Windows boundary: decoding with the Windows Imaging
// Component (the format is recognised from the content) and encoding PNG
// files with zlib.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::os::win {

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
struct ImageLimits {
  std::uint32_t max_side = 32768;
  std::uint64_t max_pixels = std::uint64_t{8192} * 8192;
};

// The first frame of an image file of any format WIC knows (PNG, BMP, JPEG,
// GIF, TIFF, ICO), converted to RGBA. An image of width or height 0 fails
// with "the image is empty".
[[nodiscard]] Result<RgbaImage> decode_image(std::string_view bytes,
                                             const ImageLimits& limits = {});

// The PNG file of the pixels: 8 bits per channel, colour type RGBA, not
// interlaced, with the chunks IHDR, IDAT and IEND only. `reserve` is the
// output capacity taken up front.
[[nodiscard]] Result<std::string> encode_png(const RgbaImage& image, std::size_t reserve = 0);

}  // namespace sv::os::win
