#pragma once

// What the Windows build reads from bytes that another program or the
// system hands over: the bitmap headers of CF_DIB and CF_DIBV5 and the build
// number text of the registry. Kept apart from the Windows headers, with the
// header layouts declared here, so that every build compiles the same code
// and its fuzz target reads exactly what the Windows build runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::os::win {

// The byte layouts of the bitmap headers, little-endian and unpadded as in
// wingdi.h: sizes and the offsets of the fields that are read.
namespace bitmap_layout {
inline constexpr std::size_t kFileHeaderSize = 14;         // BITMAPFILEHEADER
inline constexpr std::size_t kCoreHeaderSize = 12;         // BITMAPCOREHEADER
inline constexpr std::size_t kCoreBitCountOffset = 10;     // bcBitCount, 16 bits
inline constexpr std::size_t kInfoHeaderSize = 40;         // BITMAPINFOHEADER
inline constexpr std::size_t kInfoBitCountOffset = 14;     // biBitCount, 16 bits
inline constexpr std::size_t kInfoCompressionOffset = 16;  // biCompression, 32 bits
inline constexpr std::size_t kInfoColoursUsedOffset = 32;  // biClrUsed, 32 bits
inline constexpr std::uint32_t kBitfields = 3;             // BI_BITFIELDS
inline constexpr std::uint32_t kAlphaBitfields = 6;        // BI_ALPHABITFIELDS
inline constexpr std::size_t kTripleSize = 3;              // RGBTRIPLE
inline constexpr std::size_t kQuadSize = 4;                // RGBQUAD
}  // namespace bitmap_layout

// The .bmp file of a CF_DIB or CF_DIBV5 block: a BITMAPFILEHEADER in front,
// whose pixel offset skips the header, the colour masks and the colour table
// that the block's own header announces. "damaged bitmap header" when the
// block is too short for its header or its tables, or the file would pass
// 4 GiB.
[[nodiscard]] Result<std::string> bmp_file_from_dib(std::string_view dib);

// A build number as the registry stores it: decimal digits with an optional
// "+", white space around them ignored; nothing for any other text.
[[nodiscard]] std::optional<std::uint64_t> parse_build_number(std::string_view text);

}  // namespace sv::os::win
