#pragma once

// Decoding and encoding raster images (QtGui's codecs). Every image the
// system reads goes through decode_image, which refuses images whose header
// announces more pixels than the limits before any pixel memory is taken.

#include <QImage>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/image/raster.h"

namespace sv::core::clipboard {

using image::ImageDecodeLimits;

// The ceiling, in MiB, that the codecs may allocate for one decoded image;
// installed process-wide before the first decode.
inline constexpr int kImageAllocationLimitMb = 256;

// Whether an image of this size is within the limits, and so can be decoded.
[[nodiscard]] bool fits_decode_limits(std::uint64_t width, std::uint64_t height,
                                      const ImageDecodeLimits& limits = {});

// Decodes an image whose format is recognised from its content.
[[nodiscard]] Result<QImage> decode_image(std::string_view bytes,
                                          const ImageDecodeLimits& limits = {});

// The image as a PNG file.
[[nodiscard]] Result<std::string> encode_png(const QImage& image);

}  // namespace sv::core::clipboard
