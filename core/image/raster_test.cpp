/*
 * Checks the PNG writer against Qt's independent decoder, and checks the messages for images it
 * refuses. The round trip uses four different pixels, two of them not opaque, so swapped channels,
 * swapped rows or lost alpha would show.
 */
#include "core/image/raster.h"

#include <QImage>

#include <gtest/gtest.h>

namespace sv::core::image {
namespace {

TEST(EncodeRgbaPng, DecodesToTheSamePixels) {
  const RgbaImage image{2, 2,
                        std::string("\xff\x00\x00\xff\x00\xff\x00\x80"
                                    "\x00\x00\xff\x00\x10\x20\x30\x40",
                                    16)};
  const auto png = encode_rgba_png(image);
  ASSERT_TRUE(png) << png.error().full();
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                   static_cast<int>(png->size()), "PNG"));
  // The decoder may pick another pixel layout, so the bytes are brought into RGBA order before
  // comparing.
  decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(decoded.width(), 2);
  ASSERT_EQ(decoded.height(), 2);
  for (int y = 0; y < 2; ++y) {
    // Compared row by row, 2 pixels x 4 bytes = 8, because QImage may pad its scan lines.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.constScanLine(y)), 8),
              image.pixels.substr(static_cast<std::size_t>(y) * 8, 8));
  }
}

TEST(EncodeRgbaPng, RefusesEmptyAndMismatchedImages) {
  EXPECT_EQ(encode_rgba_png({0, 3, ""}).error().message(), "the image is empty");
  // One byte short of the 2 x 4 x 2 = 16 needed.
  EXPECT_EQ(encode_rgba_png({2, 2, std::string(15, '\0')}).error().message(),
            "2x2 image has 15 bytes of pixels");
}

}  // namespace
}  // namespace sv::core::image
