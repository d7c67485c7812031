/*
 * Runs the QR reader on images drawn at test time, saved as PNG into a temporary folder and read
 * back through the public function. The cases cover the text itself, colour, several codes in one
 * picture, a damaged code and files that are no image. An image without codes is a success with an
 * empty list, and only an unreadable or undecodable file is an error.
 */
#include "core/clipboard/qr.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "testing/hostile_files.h"
#include "testing/qr_drawing.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

QImage qr_image(const std::string& text) { return sv::testing::draw_qr_code(text, 240); }

QImage side_by_side(const QImage& left, const QImage& right) {
  // The taller image sets the height; white fills whatever the shorter one leaves uncovered.
  QImage image(left.width() + right.width(), std::max(left.height(), right.height()),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawImage(0, 0, left);
  painter.drawImage(left.width(), 0, right);
  return image;
}

std::filesystem::path save_png(const sv::testing::TempDir& dir, std::string_view name,
                               const QImage& image) {
  const auto path = dir / name;
  // The bytes are PNG whatever the name says, which the test of format recognition relies on.
  sv::testing::write_file(path, encode_png(image).value());
  return path;
}

TEST(Qr, DecodesAGeneratedCode) {
  const sv::testing::TempDir dir;
  const auto codes =
      decode_qr_codes_task(save_png(dir, "code.png", qr_image("https://example.com/a?b=1")));
  ASSERT_TRUE(codes) << codes.error().full();
  EXPECT_EQ(*codes, std::vector<std::string>{"https://example.com/a?b=1"});
}

TEST(Qr, KeepsTheTextAsEncoded) {
  const sv::testing::TempDir dir;
  // The spaces at both ends show that the text is not trimmed, and the other characters that it
  // comes back as UTF-8.
  const std::string text = "  二维码 ünïcode  ";
  EXPECT_EQ(decode_qr_codes_task(save_png(dir, "u.png", qr_image(text))),
            std::vector<std::string>{text});
}

TEST(Qr, DecodesColourWithAlphaLikeItsGreyVersion) {
  const sv::testing::TempDir dir;
  QImage colour = qr_image("colour").convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < colour.height(); ++y) {
    for (int x = 0; x < colour.width(); ++x) {
      // Dark and light pixels get tinted colours that stay far apart in grey: by Qt's weights of
      // 11, 16 and 5 over 32, (20, 20, 120) becomes 35 and (255, 250, 200) becomes 243.
      const bool dark = qGray(colour.pixel(x, y)) < 128;
      colour.setPixel(x, y, dark ? qRgba(20, 20, 120, 255) : qRgba(255, 250, 200, 255));
    }
  }
  EXPECT_EQ(decode_qr_codes_task(save_png(dir, "c.png", colour)),
            std::vector<std::string>{"colour"});
}

TEST(Qr, RecognisesTheFormatFromTheContent) {
  const sv::testing::TempDir dir;
  // A PNG behind a ".jpg" name would fail here if the extension chose the decoder.
  EXPECT_EQ(decode_qr_codes_task(save_png(dir, "named.jpg", qr_image("by content"))),
            std::vector<std::string>{"by content"});
}

TEST(Qr, FindsEveryCode) {
  const sv::testing::TempDir dir;
  const auto codes = decode_qr_codes_task(
      save_png(dir, "two.png", side_by_side(qr_image("first"), qr_image("second"))));
  ASSERT_TRUE(codes);
  std::vector<std::string> sorted = *codes;
  // Sorted first, because the decoder's order is not something the test should depend on.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"first", "second"}));
}

TEST(Qr, SkipsADamagedCodeNextToAGoodOne) {
  const sv::testing::TempDir dir;
  QImage damaged = qr_image("damaged");
  // Blacks out the middle half of the width and of the height, a quarter of the picture. The
  // temporary painter ends with the statement, before the image is used again.
  QPainter(&damaged).fillRect(damaged.width() / 4, damaged.height() / 4, damaged.width() / 2,
                              damaged.height() / 2, Qt::black);
  EXPECT_EQ(decode_qr_codes_task(save_png(dir, "d.png", side_by_side(damaged, qr_image("good")))),
            std::vector<std::string>{"good"});
}

TEST(Qr, AnImageWithoutCodesGivesNoTexts) {
  const sv::testing::TempDir dir;
  QImage blank(100, 100, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_EQ(decode_qr_codes_task(save_png(dir, "blank.png", blank)), std::vector<std::string>{});
}

TEST(Qr, FailsOnlyWhenTheFileIsNoReadableImage) {
  const sv::testing::TempDir dir;
  const auto missing = decode_qr_codes_task(dir / "missing.png");
  ASSERT_FALSE(missing);
  // The outermost message is the "open" context with the path; the chain has two entries, that
  // context and the cause beneath it.
  EXPECT_EQ(missing.error().message(), "open " + core::fs::path_utf8(dir / "missing.png"));
  EXPECT_EQ(missing.error().chain().size(), 2u);

  // This file can be read, so the failure comes from the decoding step.
  sv::testing::write_file(dir / "text.png", "not an image");
  EXPECT_FALSE(decode_qr_codes_task(dir / "text.png"));

  for (const auto kind : sv::testing::kHostileFiles) {
    // The size handed over is one byte past the limit for image files. The expected "open" message
    // shows that the planted file is refused while being read, before any decoding.
    sv::testing::plant_hostile_file(dir / "planted.png", kind, kMaxImageFileBytes + 1);
    const auto planted = decode_qr_codes_task(dir / "planted.png");
    ASSERT_FALSE(planted) << sv::testing::hostile_file_name(kind);
    EXPECT_EQ(planted.error().message(), "open " + core::fs::path_utf8(dir / "planted.png"));
  }
}

}  // namespace
}  // namespace sv::core::clipboard
