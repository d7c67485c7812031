#pragma once

// Decoding an image file straight to the size it is drawn at, with the
// Windows Imaging Component: its scaler works on the compressed source, so
// a large photo never sits in memory at full resolution. The image cache of
// the panel decodes with it on Windows (every format but WebP and ICO).

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace sv::os::win {

// 8-bit pixels in the order blue, green, red, alpha (straight alpha); rows
// from top to bottom without padding: width x 4 x height bytes.
struct BgraImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;
};

// The limits of every decode to a target size, on the target and on the
// source's header alike.
inline constexpr std::uint32_t kScaledDecodeMaxSide = 16384;
inline constexpr std::uint64_t kScaledDecodeMaxPixels = std::uint64_t{8192} * 8192;

// The first frame of `path` scaled to `width` x `height` with the Fant
// filter, or, with `fit`, to the largest size of the source's aspect ratio
// inside that box. Errors: "empty target size WxH", the limit errors (see
// below), "empty source image", the failing Windows call, and "invalid WIC
// pixel buffer". Blocking; initialises COM for the calling thread when it
// has none.
[[nodiscard]] Result<BgraImage> decode_image_file(const std::filesystem::path& path,
                                                  std::uint32_t width, std::uint32_t height,
                                                  bool fit);

// "image dimensions exceed the limit of 16384 px: WxH" and
// "image memory limit exceeded: WxH is more than 67108864 pixels": the
// limit errors of the dimension and of the memory kind, worded as the Qt
// decoder of the image cache words them.
[[nodiscard]] Result<void> check_decode_size(std::uint64_t width, std::uint64_t height);

}  // namespace sv::os::win
