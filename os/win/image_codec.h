#pragma once

// Decoding raster images at the Windows boundary with the Windows Imaging
// Component (the format is recognised from the content). PNG files are
// written by core/image/raster.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/image/raster.h"

namespace sv::os::win {

using core::image::ImageDecodeLimits;
using core::image::RgbaImage;

// The first frame of an image file of any format WIC knows (PNG, BMP, JPEG,
// GIF, TIFF, ICO), converted to RGBA. An image of width or height 0 fails
// with "the image is empty".
[[nodiscard]] Result<RgbaImage> decode_image(std::string_view bytes,
                                             const ImageDecodeLimits& limits = {});

}  // namespace sv::os::win
