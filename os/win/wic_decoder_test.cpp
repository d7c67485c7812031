/*
 * Runs the WIC decoder on PNG files made in memory and written to a temporary folder. One test
 * decodes a two-coloured picture to several targets and checks size, byte order and alpha. The
 * other goes through the refusals and, by the message it expects, also fixes which check answers
 * first.
 */
#include "os/win/wic_decoder.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/image/raster.h"
#include "os/win/testing/support.h"

using namespace sv::os::win;
using sv::core::image::RgbaImage;

namespace {

// Left half opaque red, right half half-transparent blue.
std::string two_colour_png(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, ""};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The explicit length is needed because the pixels contain zero bytes, at which a plain
      // literal would end.
      image.pixels +=
          x < width / 2 ? std::string("\xff\x00\x00\xff", 4) : std::string("\x00\x00\xff\x80", 4);
    }
  }
  auto png = sv::core::image::encode_rgba_png(image);
  if (!png) throw std::runtime_error(png.error().full());
  return *png;
}

// The four bytes of one pixel in rows without padding: at width 16, pixel (15, 0) starts at byte
// 60.
std::string pixel(const BgraImage& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels.substr((std::size_t{y} * image.width + x) * 4, 4);
}

}  // namespace

TEST(WicDecoder, DecodesAPngAtTheTargetSizeAsBgra) {
  const sv::os::win::testing::TempFolder folder;
  const auto path = folder.write("two colours.png", two_colour_png(64, 32));
  struct Case {
    std::uint32_t width, height;
    bool fit;
    std::uint32_t expected_width, expected_height;
  };
  // Without fit the picture is stretched to the exact target. In the 1x100 box the ratio is 1/64,
  // so the height of 0.5 rounds to 1.
  for (const Case& c :
       {Case{16, 8, false, 16, 8}, Case{10, 30, false, 10, 30}, Case{20, 20, true, 20, 10},
        Case{64, 32, true, 64, 32}, Case{1, 100, true, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << (c.fit ? " fit" : ""));
    auto image = decode_image_file(path, c.width, c.height, c.fit);
    ASSERT_TRUE(image.has_value()) << image.error().full();
    EXPECT_EQ(image->width, c.expected_width);
    EXPECT_EQ(image->height, c.expected_height);
    ASSERT_EQ(image->pixels.size(), std::size_t{c.expected_width} * c.expected_height * 4);
    // The 1x1 result has no separate halves to compare. In the wider ones both samples lie at the
    // outer edges, away from the seam where the scaler may mix the colours.
    if (c.expected_width >= 4) {
      EXPECT_EQ(pixel(*image, 0, 0), std::string("\x00\x00\xff\xff", 4));  // red, opaque
      // Blue with its alpha kept straight, not premultiplied.
      EXPECT_EQ(pixel(*image, c.expected_width - 1, 0), std::string("\xff\x00\x00\x80", 4));
    }
  }
}

TEST(WicDecoder, RefusesBadTargetsSourcesAndFiles) {
  const sv::os::win::testing::TempFolder folder;
  folder.write("small.png", two_colour_png(8, 8));
  // Few pixels but too long a side, so it is refused by its header although the target is only
  // 10x10.
  folder.write("wide.png", two_colour_png(20000, 1));
  folder.write("notes.png", "these are not pixels");
  struct Case {
    const char* file;
    std::uint32_t width, height;
    std::string error;  // the start of the message
  };
  // 9000x9000 passes the side limit and fails on its 81000000 pixels.
  const Case cases[] = {
      {"small.png", 0, 5, "empty target size 0x5"},
      {"small.png", 16385, 1, "image dimensions exceed the limit of 16384 px: 16385x1"},
      {"small.png", 9000, 9000, "image memory limit exceeded: 9000x9000 is more than 67108864"},
      {"wide.png", 10, 10, "image dimensions exceed the limit of 16384 px: 20000x1"},
      {"missing.png", 10, 10, "IWICStream::InitializeFromFilename failed: "},
      {"notes.png", 10, 10, "IWICImagingFactory::CreateDecoderFromStream failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto image = decode_image_file(folder.path() / c.file, c.width, c.height, true);
    ASSERT_FALSE(image.has_value());
    // Only the start is compared, since the text after a failing Windows call depends on the
    // system.
    EXPECT_EQ(image.error().full().substr(0, c.error.size()), c.error);
  }
}
