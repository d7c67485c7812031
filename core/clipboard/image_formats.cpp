/*
 * Answers questions about images from a few leading bytes or from the file name alone, without
 * decoding. png_dimensions checks the fixed start of a PNG and then reads both sizes through
 * read_be32, while the other two functions stand alone.
 */
#include "core/clipboard/image_formats.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/fs/path_text.h"
#include "core/text/utf8.h"

namespace sv::core::clipboard {
namespace {

// The caller must make sure that four bytes exist from `at`. The cast to unsigned char stops bytes
// of 0x80 and above from being sign-extended: 00 00 02 80 gives 2 * 256 + 128 = 640.
std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(std::string_view bytes) {
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  // 24 bytes hold the signature (8), chunk length (4), chunk type (4), width (4) and height (4).
  // The length check comes first because the later reads are unchecked.
  if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  const std::uint32_t width = read_be32(bytes, 16);
  const std::uint32_t height = read_be32(bytes, 20);
  if (width == 0 || height == 0) return std::nullopt;
  return std::pair{width, height};
}

bool is_jpeg(std::string_view bytes) { return bytes.starts_with("\xff\xd8\xff"); }

bool has_image_extension(std::string_view path) {
  static constexpr std::array<std::string_view, 13> kExtensions = {
      "jpg", "jpeg", "png", "webp", "avif", "gif", "svg",
      "bmp", "ico",  "tif", "tiff", "heic", "apng"};
  // The extension keeps its dot, so "x." yields just "." and fails the length test below, and
  // "/a/.png" has none because a leading dot belongs to the name.
  const std::string extension = core::fs::path_utf8(core::fs::path_from_utf8(path).extension());
  if (extension.size() < 2 || !text::is_valid_utf8(extension)) return false;
  const std::string lowered = text::ascii_lower(std::string_view(extension).substr(1));
  return std::find(kExtensions.begin(), kExtensions.end(), lowered) != kExtensions.end();
}

}  // namespace sv::core::clipboard
