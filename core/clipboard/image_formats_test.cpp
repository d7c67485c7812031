/*
 * Checks the header and extension tests with tables of inputs and expected answers. PNG input is
 * built by hand in png_header, so sizes, chunk type and length can be made wrong one at a time.
 */
#include "core/clipboard/image_formats.h"

#include <gtest/gtest.h>

namespace sv::core::clipboard {
namespace {

std::string png_header(std::uint32_t width, std::uint32_t height, std::string_view chunk = "IHDR") {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The explicit length keeps the zero bytes, which would otherwise end the literal. The value 13
  // is the size of the chunk's data: two sizes of 4 bytes and the 5 bytes added at the end.
  bytes += std::string("\0\0\0\x0d", 4);
  bytes += chunk;
  for (const std::uint32_t v : {width, height}) {
    // The highest byte goes first, as PNG stores its numbers big-endian.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xff);
  }
  return bytes + std::string("\x08\x06\0\0\0", 5);
}

TEST(PngDimensions, ReadsTheHeader) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // The height has four different bytes, so a reader that mixed up their order would give another
  // number.
  const std::string valid = png_header(640, 0x01020304);
  std::string wrong_signature = valid;
  wrong_signature[1] = 'X';
  // Cutting the valid header at 24 bytes still leaves both sizes whole, while 23 bytes lose the
  // last byte of the height and must give nothing.
  const std::pair<std::string, Size> cases[] = {
      {valid, Size({640, 0x01020304})},         {valid.substr(0, 24), Size({640, 0x01020304})},
      {valid.substr(0, 23), std::nullopt},      {wrong_signature, std::nullopt},
      {png_header(1, 1, "IDAT"), std::nullopt}, {png_header(0, 5), std::nullopt},
      {png_header(5, 0), std::nullopt},         {"", std::nullopt},
  };
  for (const auto& [bytes, size] : cases) EXPECT_EQ(png_dimensions(bytes), size);
}

TEST(ImageExtension, KnowsTheCommonImageTypes) {
  // The false rows are near misses: a bare "png", a hidden file named ".png", a trailing dot, an
  // image extension followed by another one, and one that belongs to a folder.
  const std::pair<std::string_view, bool> cases[] = {
      {"/a/photo.JPG", true}, {"/a/b.jpeg", true}, {"x.png", true},          {"x.WebP", true},
      {"x.avif", true},       {"x.gif", true},     {"x.svg", true},          {"x.bmp", true},
      {"x.ico", true},        {"x.tif", true},     {"x.tiff", true},         {"x.heic", true},
      {"x.apng", true},       {"x.txt", false},    {"png", false},           {"/a/.png", false},
      {"x.png.zip", false},   {"x.", false},       {"/dir.png/file", false},
  };
  for (const auto& [path, image] : cases) EXPECT_EQ(has_image_extension(path), image) << path;
}

}  // namespace
}  // namespace sv::core::clipboard
