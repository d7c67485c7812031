/*
 * Drives the thumbnail request on a started core with origin files the tests write themselves.
 * Together the cases cover the ways a request can end: generated, reused from disk, failed for
 * lack of an origin, and answered from a remembered failure.
 */
#include "core/ops/image_thumbnail.h"

#include <gtest/gtest.h>

#include <QImage>

#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"

namespace sv::core::ops {
namespace {

class ImageThumbnail : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }
};

TEST_F(ImageThumbnail, MadeOnceFromTheOriginThenReused) {
  QImage pixels(1200, 600, QImage::Format_RGBA8888);
  pixels.fill(Qt::blue);
  const std::string png = *clipboard::encode_png(pixels);
  // The name is computed from the encoded bytes, so the same bytes have to be written under it.
  const std::string name = clipboard::image_file_name(png);
  const std::filesystem::path images_dir = core().clipboard_images_dir.get();
  ASSERT_TRUE(
      clipboard::write_image_file(clipboard::origin_image_path(images_dir, name), png).has_value());

  auto made = run(ensure_image_thumbnail(root(), name));
  ASSERT_TRUE(made.has_value()) << made.error().full();
  EXPECT_EQ(*made, clipboard::thumbnail_image_path(images_dir, name));
  QImage thumbnail(QString::fromStdString(core::fs::path_utf8(*made)));
  // The 1200 by 600 origin shrinks to a quarter on both sides, 300 by 150, which keeps its 2:1
  // shape.
  EXPECT_EQ(thumbnail.width(), 300);
  EXPECT_EQ(thumbnail.height(), 150);

  // An existing thumbnail is answered without the origin.
  std::filesystem::remove(clipboard::origin_image_path(images_dir, name));
  EXPECT_EQ(run(ensure_image_thumbnail(root(), name)), *made);
}

TEST_F(ImageThumbnail, AMissingOriginFails) {
  // The name has the accepted form but no file behind it, so the failure comes from reading the
  // origin.
  const std::string name = std::string(64, 'a') + ".png";
  auto made = run(ensure_image_thumbnail(root(), name));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message(),
            "failed to read origin image " + core::fs::path_utf8(clipboard::origin_image_path(
                                                 core().clipboard_images_dir.get(), name)));
}

// A thumbnail that cannot be made is logged once and answered as failed for
// the rest of the run, without touching the files again.
TEST_F(ImageThumbnail, AFailureIsRememberedForTheRun) {
  const std::filesystem::path images_dir = core().clipboard_images_dir.get();
  const std::string name = std::string(64, 'b') + ".png";
  // The origin exists and can be read, but its bytes do not decode as an image, so the generation
  // itself fails.
  sv::testing::write_file(clipboard::origin_image_path(images_dir, name), "no image at all");
  sv::testing::CapturedLog log;
  auto first = run(ensure_image_thumbnail(root(), name));
  ASSERT_FALSE(first.has_value());
  // Even an origin that becomes readable is not tried again.
  QImage pixels(10, 10, QImage::Format_RGBA8888);
  pixels.fill(Qt::blue);
  // The same path now holds a valid 10 by 10 PNG. A new attempt would succeed, so getting the
  // first error again shows that none was made.
  sv::testing::write_file(clipboard::origin_image_path(images_dir, name),
                          *clipboard::encode_png(pixels));
  for (int showing = 0; showing < 3; ++showing) {
    EXPECT_EQ(run(ensure_image_thumbnail(root(), name)), first);
  }
  // Four requests failed in all, the first and the three repeats, yet there is a single warning.
  EXPECT_EQ(log.warnings().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(clipboard::thumbnail_image_path(images_dir, name)));
}

}  // namespace
}  // namespace sv::core::ops
