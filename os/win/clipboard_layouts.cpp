/*
 * Builds the byte blocks for file lists and bitmaps in memory, as strings ready to be put on the
 * clipboard. Each builder appends a zeroed and then filled Windows header, followed by its data.
 * The assertions at the top stop the build if the portable bitmap reader and the Windows headers
 * disagree on a layout.
 */
#include "os/win/clipboard_layouts.h"

#include <windows.h>
#include <shlobj.h>

#include <cstddef>

#include "os/win/text.h"
#include "os/win_formats.h"

namespace sv::os::win {
namespace {

// The portable reader of the bitmap headers declares their layouts itself:
// they must be those of the Windows headers.
namespace layout = bitmap_layout;
static_assert(sizeof(BITMAPFILEHEADER) == layout::kFileHeaderSize);
static_assert(sizeof(BITMAPCOREHEADER) == layout::kCoreHeaderSize);
static_assert(offsetof(BITMAPCOREHEADER, bcBitCount) == layout::kCoreBitCountOffset);
static_assert(sizeof(BITMAPINFOHEADER) == layout::kInfoHeaderSize);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == layout::kInfoBitCountOffset);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == layout::kInfoCompressionOffset);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == layout::kInfoColoursUsedOffset);
static_assert(BI_BITFIELDS == layout::kBitfields);
static_assert(sizeof(RGBTRIPLE) == layout::kTripleSize);
static_assert(sizeof(RGBQUAD) == layout::kQuadSize);

// Copies the value's memory as it is, so T has to be a plain structure without pointers.
template <class T>
void append_struct(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void append_wide_with_nul(std::string& out, std::wstring_view text) {
  out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  out.append(sizeof(wchar_t), '\0');
}

}  // namespace

std::string dropfiles_block(const std::vector<std::string>& paths) {
  static_assert(sizeof(DROPFILES) == 20);
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::string block;
  append_struct(block, header);
  for (const std::string& path : paths) {
    // C:\x takes 10 bytes with its NUL; with the 20-byte header and the closing NUL the block has
    // 32.
    if (!path.empty()) append_wide_with_nul(block, to_wide(path));
  }
  append_wide_with_nul(block, {});
  return block;
}

std::string dib_block(const RgbaImage& image) {
  static_assert(sizeof(BITMAPINFOHEADER) == 40);
  // Multiplied as size_t, since the product sizes and indexes the pixel buffer.
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = static_cast<LONG>(image.width);
  header.biHeight = static_cast<LONG>(image.height);
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(row_bytes * image.height);
  std::string block;
  block.reserve(sizeof header + row_bytes * image.height);
  append_struct(block, header);
  // The test comes before the decrement, so the unsigned counter runs from height - 1 down to 0,
  // and a height of 0 skips the loop. The pixels must hold width x height x 4 bytes.
  for (std::size_t row = image.height; row-- > 0;) {
    const char* rgba = image.pixels.data() + row * row_bytes;
    for (std::size_t x = 0; x < row_bytes; x += 4) {
      const char bgra[4] = {rgba[x + 2], rgba[x + 1], rgba[x], rgba[x + 3]};
      block.append(bgra, 4);
    }
  }
  return block;
}

}  // namespace sv::os::win
