/*
 * Puts a 14-byte file header in front of a bitmap block, and turns build number text into a 64-bit
 * number. The bitmap path reads the block's own header, works out the size of its masks and colour
 * table, and builds the file only after the offsets are checked. No state is kept, and refused
 * input comes back as a failed result or an empty optional.
 */
#include "os/win_formats.h"

#include <charconv>
#include <system_error>

namespace sv::os::win {
namespace {

namespace layout = bitmap_layout;

// Folds the bytes from last to first, so 28 00 00 00 gives 40. The caller must have checked that
// offset + size lies inside the block, and size may be at most 4.
std::uint32_t read_le(std::string_view bytes, std::size_t offset, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

void append_le(std::string& out, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

}  // namespace

Result<std::string> bmp_file_from_dib(std::string_view dib) {
  constexpr std::string_view kDamaged = "damaged bitmap header";
  if (dib.size() < layout::kCoreHeaderSize) return fail(std::string(kDamaged));
  const std::uint32_t header_size = read_le(dib, 0, 4);
  if (header_size < layout::kCoreHeaderSize || header_size > dib.size()) {
    return fail(std::string(kDamaged));
  }
  std::uint64_t tables = 0;  // colour masks and colour table after the header
  if (header_size == layout::kCoreHeaderSize) {
    const std::uint32_t bit_count = read_le(dib, layout::kCoreBitCountOffset, 2);
    if (bit_count <= 8) tables = (std::uint64_t{1} << bit_count) * layout::kTripleSize;
  } else {
    // Refusing sizes 13 to 39 keeps the field reads below, which end at byte 36, inside the
    // header.
    if (header_size < layout::kInfoHeaderSize) return fail(std::string(kDamaged));
    const std::uint32_t bit_count = read_le(dib, layout::kInfoBitCountOffset, 2);
    const std::uint32_t compression = read_le(dib, layout::kInfoCompressionOffset, 4);
    const std::uint32_t colours_used = read_le(dib, layout::kInfoColoursUsedOffset, 4);
    // Only the plain 40-byte header keeps its masks outside; the later
    // headers hold them.
    if (header_size == layout::kInfoHeaderSize) {
      if (compression == layout::kBitfields) tables += 3 * 4;
      if (compression == layout::kAlphaBitfields) tables += 4 * 4;
    }
    // A count of 0 means a full palette up to 8 bits, 256 entries or 1024 bytes at 8 bits, and no
    // table above that. The sum is 64 bits wide because a damaged count times 4 can pass 32 bits.
    const std::uint64_t colours =
        colours_used != 0 ? colours_used : (bit_count <= 8 ? std::uint64_t{1} << bit_count : 0);
    tables += colours * layout::kQuadSize;
  }
  const std::uint64_t pixel_offset = layout::kFileHeaderSize + header_size + tables;
  const std::uint64_t file_size = layout::kFileHeaderSize + dib.size();
  // Equality passes, so a block without pixel bytes is accepted. After this check both casts to 32
  // bits below keep the full value.
  if (pixel_offset > file_size || file_size > 0xFFFFFFFFu) return fail(std::string(kDamaged));

  std::string file;
  file.reserve(file_size);
  file += "BM";                                                  // bfType
  append_le(file, static_cast<std::uint32_t>(file_size), 4);     // bfSize
  append_le(file, 0, 4);                                         // bfReserved1, bfReserved2
  append_le(file, static_cast<std::uint32_t>(pixel_offset), 4);  // bfOffBits
  file += dib;
  return file;
}

std::optional<std::uint64_t> parse_build_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so the end check refuses 22631.1, while the error covers
  // values past 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace sv::os::win
