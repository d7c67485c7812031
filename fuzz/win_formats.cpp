// What the Windows build reads from another program's clipboard and from the
// registry, compiled from the same portable source: the first byte picks the
// reader. A CF_DIB or CF_DIBV5 block gives a .bmp file that is the block
// behind a 14-byte file header whose size and pixel offset lie inside the
// file, or "damaged bitmap header"; a build number text gives the number it
// writes or nothing.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/win_formats.h"

namespace win = sv::os::win;

namespace {

std::uint32_t le32_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

void bitmap(std::string_view dib) {
  const auto file = win::bmp_file_from_dib(dib);
  if (!file) {
    if (file.error().message() != "damaged bitmap header") std::abort();
    return;
  }
  constexpr std::size_t kFileHeader = win::bitmap_layout::kFileHeaderSize;
  if (file->size() != kFileHeader + dib.size() || !file->starts_with("BM")) std::abort();
  if (std::string_view(*file).substr(kFileHeader) != dib) std::abort();
  if (le32_at(*file, 2) != file->size()) std::abort();
  const std::uint32_t pixel_offset = le32_at(*file, 10);
  if (pixel_offset < kFileHeader + le32_at(dib, 0) || pixel_offset > file->size()) std::abort();
}

void build_number(std::string_view text) {
  const auto number = win::parse_build_number(text);
  if (!number) return;
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, *number);
  // The text holds the number's digits, after any leading zeros.
  if (text.find(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits))) ==
      std::string_view::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    bitmap(bytes);
  } else {
    build_number(bytes);
  }
  return 0;
}
