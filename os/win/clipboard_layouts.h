#pragma once

// The byte layouts of the Windows clipboard formats for images and file
// lists, built without touching the clipboard; os/win_formats.h takes the
// bitmap blocks of other programs apart.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "os/win/image_codec.h"

namespace sv::os::win {

// A CF_HDROP block: a 20-byte DROPFILES header (files at offset 20, drop
// point 0,0, not in a non-client area, wide characters), then every path as
// UTF-16 with a terminating NUL, then one more NUL that ends the list.
// Empty paths are left out: an empty entry would end the list early.
[[nodiscard]] std::string dropfiles_block(const std::vector<std::string>& paths);

// A CF_DIB block: a 40-byte BITMAPINFOHEADER (positive height, 1 plane,
// 32 bits per pixel, BI_RGB, image size width x 4 x height, the resolution
// and colour-table fields 0), then the rows from the bottom row to the top
// row, each pixel as blue, green, red, alpha.
[[nodiscard]] std::string dib_block(const RgbaImage& image);

}  // namespace sv::os::win
