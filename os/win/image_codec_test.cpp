/*
 * Checks the PNG encoder and decode_image, mostly by feeding one's output to the other. be32 and
 * chunks_of parse the PNG independently of both, so its structure is tested without trusting the
 * decoder. sample_image supplies predictable pixels, and the refusal tests compare error messages,
 * which makes their wording part of the contract.
 */
#include "os/win/image_codec.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clipboard/image_formats.h"

using namespace sv::os::win;
using sv::Result;

namespace {

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Chunk {
  std::string type;
  std::string data;
};

std::vector<Chunk> chunks_of(std::string_view png) {
  std::vector<Chunk> chunks;
  // Chunks begin after the 8-byte signature. Each has 12 bytes besides its data: length, type and
  // checksum, four each. The 13 data bytes of IHDR therefore put the next chunk at 8 + 12 + 13 =
  // 33. The checksum is skipped, not verified.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(png, at);
    chunks.push_back({std::string(png.substr(at + 4, 4)), std::string(png.substr(at + 8, length))});
    at += 12 + length;
  }
  return chunks;
}

// Each pixel differs from its neighbours, with several alpha values.
RgbaImage sample_image(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, ""};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    image.pixels += static_cast<char>(i * 7);
    image.pixels += static_cast<char>(i * 13 + 1);
    image.pixels += static_cast<char>(255 - i);
    // Alpha runs 255, 40, 80, 255, 160 and so on, mixing opaque and partly transparent pixels.
    image.pixels += static_cast<char>(i % 3 == 0 ? 255 : i * 40);
  }
  return image;
}

}  // namespace

TEST(WinImageCodec, PngHasOnlyHeaderDataAndEndChunks) {
  Result<std::string> png = sv::core::image::encode_rgba_png(sample_image(3, 2));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
  const std::vector<Chunk> chunks = chunks_of(*png);
  ASSERT_EQ(chunks.size(), std::size_t{3});
  EXPECT_EQ(chunks[0].type, std::string("IHDR"));
  // Width 3 and height 2 are followed by bit depth 8 and colour type 6, which is RGBA. The
  // explicit length of 13 is needed because the literal contains zero bytes.
  EXPECT_EQ(chunks[0].data, std::string("\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0", 13));
  EXPECT_EQ(chunks[1].type, std::string("IDAT"));
  EXPECT_EQ(chunks[2].type, std::string("IEND"));
  EXPECT_TRUE(chunks[2].data.empty());
}

TEST(WinImageCodec, PngDecodesBackToTheSamePixels) {
  for (const auto& [width, height] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {5, 3}, {64, 64}}) {
    const RgbaImage image = sample_image(width, height);
    Result<std::string> png = sv::core::image::encode_rgba_png(image);
    ASSERT_TRUE(png.has_value());
    const auto size = sv::core::clipboard::png_dimensions(*png);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->first, width);
    EXPECT_EQ(size->second, height);
    Result<RgbaImage> decoded = decode_image(*png);
    ASSERT_TRUE(decoded.has_value());
    // Exact equality with partly transparent pixels also shows that colours are not scaled by
    // alpha on the way.
    EXPECT_TRUE(*decoded == image);
  }
}

TEST(WinImageCodec, PngEncodingRefusesBadBuffers) {
  Result<std::string> empty = sv::core::image::encode_rgba_png(RgbaImage{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), std::string("the image is empty"));
  Result<std::string> short_buffer =
      sv::core::image::encode_rgba_png(RgbaImage{2, 2, std::string(15, '\0')});
  ASSERT_FALSE(short_buffer);
  EXPECT_EQ(short_buffer.error().message(), std::string("2x2 image has 15 bytes of pixels"));
}

TEST(WinImageCodec, DecodingRefusesGarbageAndOversizedImages) {
  // The empty string is refused before COM is used, the text only by WIC, yet both messages share
  // one prefix.
  for (const std::string& garbage : {std::string(), std::string("not an image at all")}) {
    Result<RgbaImage> decoded = decode_image(garbage);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().message().starts_with("failed to decode image"));
  }
  Result<std::string> png = sv::core::image::encode_rgba_png(sample_image(3, 3));
  ASSERT_TRUE(png.has_value());
  // Each pair breaks one limit alone: side 3 exceeds 2 while 9 pixels fit in 100, then 9 pixels
  // exceed 8 while the side fits.
  for (const ImageDecodeLimits limits : {ImageDecodeLimits{2, 100}, ImageDecodeLimits{100, 8}}) {
    Result<RgbaImage> decoded = decode_image(*png, limits);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), std::string("image is too large: 3x3"));
  }
  // The limits are inclusive: a side of 3 and 9 pixels are just allowed.
  EXPECT_TRUE(decode_image(*png, ImageDecodeLimits{3, 9}).has_value());
}
