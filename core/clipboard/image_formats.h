#pragma once

// Small tests on image data and file names that need no decoder.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace sv::core::clipboard {

// Width and height from a PNG header: the signature, then an IHDR chunk with
// two non-zero big-endian sizes. Nothing when the bytes are no such header.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(
    std::string_view bytes);

// Whether the bytes begin as a JPEG file does (a start-of-image marker
// followed by another marker).
[[nodiscard]] bool is_jpeg(std::string_view bytes);

// Whether the path's extension (any letter case) is one of the common image
// extensions.
[[nodiscard]] bool has_image_extension(std::string_view path);

}  // namespace sv::core::clipboard
