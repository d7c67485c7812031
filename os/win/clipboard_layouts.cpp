#include "os/win/clipboard_layouts.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>

#include "os/win/text.h"

namespace sv::os::win {
namespace {

template <class T>
void append_struct(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T read_at(std::string_view bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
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
    if (!path.empty()) append_wide_with_nul(block, to_wide(path));
  }
  append_wide_with_nul(block, {});
  return block;
}

std::string dib_block(const RgbaImage& image) {
  static_assert(sizeof(BITMAPINFOHEADER) == 40);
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
  for (std::size_t row = image.height; row-- > 0;) {
    const char* rgba = image.pixels.data() + row * row_bytes;
    for (std::size_t x = 0; x < row_bytes; x += 4) {
      const char bgra[4] = {rgba[x + 2], rgba[x + 1], rgba[x], rgba[x + 3]};
      block.append(bgra, 4);
    }
  }
  return block;
}

Result<std::string> bmp_file_from_dib(std::string_view dib) {
  constexpr std::string_view kDamaged = "damaged bitmap header";
  if (dib.size() < sizeof(BITMAPCOREHEADER)) return fail(std::string(kDamaged));
  const auto header_size = read_at<DWORD>(dib, 0);
  if (header_size < sizeof(BITMAPCOREHEADER) || header_size > dib.size()) {
    return fail(std::string(kDamaged));
  }
  std::uint64_t tables = 0;  // colour masks and colour table after the header
  if (header_size == sizeof(BITMAPCOREHEADER)) {
    const auto bit_count = read_at<WORD>(dib, offsetof(BITMAPCOREHEADER, bcBitCount));
    if (bit_count <= 8) tables = (std::uint64_t{1} << bit_count) * sizeof(RGBTRIPLE);
  } else {
    if (header_size < sizeof(BITMAPINFOHEADER)) return fail(std::string(kDamaged));
    const auto bit_count = read_at<WORD>(dib, offsetof(BITMAPINFOHEADER, biBitCount));
    const auto compression = read_at<DWORD>(dib, offsetof(BITMAPINFOHEADER, biCompression));
    const auto colours_used = read_at<DWORD>(dib, offsetof(BITMAPINFOHEADER, biClrUsed));
    // Only the plain 40-byte header keeps its masks outside; the later
    // headers hold them.
    if (header_size == sizeof(BITMAPINFOHEADER)) {
      if (compression == BI_BITFIELDS) tables += 3 * sizeof(DWORD);
      if (compression == 6 /* BI_ALPHABITFIELDS */) tables += 4 * sizeof(DWORD);
    }
    const std::uint64_t colours =
        colours_used != 0 ? colours_used : (bit_count <= 8 ? std::uint64_t{1} << bit_count : 0);
    tables += colours * sizeof(RGBQUAD);
  }
  const std::uint64_t pixel_offset = sizeof(BITMAPFILEHEADER) + header_size + tables;
  const std::uint64_t file_size = sizeof(BITMAPFILEHEADER) + dib.size();
  if (pixel_offset > file_size || file_size > 0xFFFFFFFFu) return fail(std::string(kDamaged));

  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;  // "BM"
  file_header.bfSize = static_cast<DWORD>(file_size);
  file_header.bfOffBits = static_cast<DWORD>(pixel_offset);
  std::string file;
  file.reserve(file_size);
  append_struct(file, file_header);
  file += dib;
  return file;
}

}  // namespace sv::os::win
