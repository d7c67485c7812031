/*
 * Exercises the image store against real files in temporary folders, from naming and path mapping
 * through writing to thumbnail creation. Tests that need pixels build a PNG with png_of_size,
 * store it under its hash name as an origin, and then ask for the thumbnail. The failure tests put
 * something unusable where a folder, an origin or a thumbnail should be, and check both the
 * reported message and what is left on the disk. Pure functions are checked with tables of inputs
 * and expected results.
 */
#include "core/clipboard/image_files.h"

#include <gtest/gtest.h>

#include <QImage>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_codec.h"
#include "core/fs/path_text.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

namespace stdfs = std::filesystem;

// A single opaque colour is enough, since the tests look at sizes and file handling and not at
// pixel values. A failed encoding ends the test through value().
std::string png_of_size(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(QColor(10, 200, 30, 255));
  return encode_png(image).value();
}

TEST(ImageFiles, NamesFilesByTheirHash) {
  const std::string png = png_of_size(2, 2);
  EXPECT_EQ(image_file_name(png), blake3_hex(png) + ".png");
}

TEST(ImageFiles, MapsNamesIntoShards) {
  const stdfs::path dir = "/images";
  // 64 characters is the length of a hash in hex; the first two are changed to "3f" so that the
  // shard differs from the rest of the name.
  const std::string hex_name = std::string(64, 'a').replace(0, 2, "3f") + ".png";
  const stdfs::path invalid = dir / "origin" / "00" / "invalid-image-name.png";
  const std::pair<std::string_view, stdfs::path> cases[] = {
      {hex_name, dir / "origin" / "3f" / hex_name},
      {"Ab1.png", dir / "origin" / "Ab" / "Ab1.png"},
      {"a.png", dir / "origin" / "00" / "a.png"},  // a one-character stem
      {"../x.png", invalid},
      {"a/b.png", invalid},
      {"a\\b.png", invalid},
      {"a.b.png", invalid},
      {"a-b.png", invalid},
      {".png", invalid},
      {"abc", invalid},
      {"abc.PNG", invalid},
      {"", invalid},
      {"ab\xC3\xA9.png", invalid},
  };
  // The rows with `invalid` must all land on the same fixed path. They cover separators of both
  // kinds, a second dot, an empty stem, a missing or upper-case extension and bytes outside ASCII.
  for (const auto& [name, path] : cases) EXPECT_EQ(origin_image_path(dir, name), path) << name;
  EXPECT_EQ(thumbnail_image_path(dir, hex_name), dir / "thumbnails" / "3f" / hex_name);
}

TEST(ImageFiles, StemIsThePartBeforeTheFirstDot) {
  EXPECT_EQ(image_name_stem("abc.png"), "abc");
  // The stem stops at the first dot even though such a name is not a valid image name.
  EXPECT_EQ(image_name_stem("a.b.png"), "a");
  EXPECT_EQ(image_name_stem("none"), "none");
}

TEST(ImageFiles, WritesOnceAndLeavesNoTemporaryFile) {
  const sv::testing::TempDir dir;
  const stdfs::path target = dir / "origin" / "ab" / "ab12.png";
  ASSERT_TRUE(write_image_file(target, "first"));
  EXPECT_EQ(sv::testing::read_file(target), "first");
  // The time is kept so that the next write can be shown to leave the file untouched, not merely
  // to end with the same content.
  const auto written_at = stdfs::last_write_time(target);

  // The same length at the same name: kept as it is.
  ASSERT_TRUE(write_image_file(target, "other"));
  EXPECT_EQ(sv::testing::read_file(target), "first");
  EXPECT_EQ(stdfs::last_write_time(target), written_at);

  // A different length (a damaged file) is replaced.
  ASSERT_TRUE(write_image_file(target, "longer bytes"));
  EXPECT_EQ(sv::testing::read_file(target), "longer bytes");

  const auto entries =
      std::distance(stdfs::directory_iterator(target.parent_path()), stdfs::directory_iterator());
  // The one entry is the target itself; a temporary file left behind by either real write would be
  // counted too.
  EXPECT_EQ(entries, 1);
}

TEST(ImageFiles, ReportsWhereTheWriteFailed) {
  const sv::testing::TempDir dir;
  // A regular file stands where a parent folder is needed, so creating the folders fails before
  // any temporary file is opened.
  sv::testing::write_file(dir / "blocker", "a file where a folder should be");
  const stdfs::path target = dir / "blocker" / "ab" / "ab.png";
  const auto written = write_image_file(target, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(),
            "failed to create image dir " + core::fs::path_utf8(dir / "blocker" / "ab"));
  EXPECT_GT(written.error().chain().size(), 1u);  // the system's cause
}

TEST(ImageFiles, ThumbnailSizes) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // The rows cover shrinking (1200 x 600), enlarging (100 x 50 by a factor of 3), a size that
  // stays as it is, and narrow images whose short side would round to 0.
  const std::pair<Size, Size> cases[] = {
      {{1200, 600}, {300, 150}}, {{100, 50}, {300, 150}}, {{1, 1000}, {1, 300}},
      {{300, 300}, {300, 300}},  {{1, 1}, {300, 300}},    {{4000, 3}, {300, 1}},
  };
  for (const auto& [image, thumbnail] : cases) {
    EXPECT_EQ(thumbnail_size(image.first, image.second), thumbnail)
        << image.first << " x " << image.second;
  }
}

TEST(ImageFiles, MakesAThumbnailOnceFromTheOrigin) {
  const sv::testing::TempDir dir;
  const std::string png = png_of_size(1200, 600);
  const std::string name = image_file_name(png);
  ASSERT_TRUE(write_image_file(origin_image_path(dir.path(), name), png));

  const auto thumbnail = make_image_thumbnail(dir.path(), name);
  ASSERT_TRUE(thumbnail) << thumbnail.error().full();
  EXPECT_EQ(*thumbnail, thumbnail_image_path(dir.path(), name));
  const auto decoded = decode_image(sv::testing::read_file(*thumbnail));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), QSize(300, 150));

  // An existing thumbnail is answered as it is.
  sv::testing::write_file(*thumbnail, "kept");
  EXPECT_EQ(make_image_thumbnail(dir.path(), name), *thumbnail);
  EXPECT_EQ(sv::testing::read_file(*thumbnail), "kept");
}

TEST(ImageFiles, ThumbnailOfAMissingOriginFails) {
  const sv::testing::TempDir dir;
  const std::string name = std::string(64, 'c') + ".png";
  const auto thumbnail = make_image_thumbnail(dir.path(), name);
  ASSERT_FALSE(thumbnail);
  EXPECT_EQ(
      thumbnail.error().message(),
      "failed to read origin image " + core::fs::path_utf8(origin_image_path(dir.path(), name)));
  // The failed read must return before anything is written at the thumbnail's path.
  EXPECT_FALSE(stdfs::exists(thumbnail_image_path(dir.path(), name)));
}

// An origin file replaced by something that is no image file costs that one
// thumbnail at once: no wait on a FIFO, no endless read.
TEST(ImageFiles, ThumbnailOfAnOriginThatIsNoFileFailsAtOnce) {
  const sv::testing::TempDir dir;
  const std::string name = std::string(64, 'd') + ".png";
  const stdfs::path origin = origin_image_path(dir.path(), name);
  for (const auto kind : sv::testing::kHostileFiles) {
    // The size is one byte over what read_image_file accepts, the smallest that must be refused.
    sv::testing::plant_hostile_file(origin, kind, kMaxImageFileBytes + 1);
    const auto thumbnail = make_image_thumbnail(dir.path(), name);
    ASSERT_FALSE(thumbnail) << sv::testing::hostile_file_name(kind);
    EXPECT_EQ(thumbnail.error().message(),
              "failed to read origin image " + core::fs::path_utf8(origin));
    EXPECT_FALSE(stdfs::exists(thumbnail_image_path(dir.path(), name)));
  }
}

// A thumbnail that is no regular file is made again over it rather than
// answered for others to read.
TEST(ImageFiles, AThumbnailThatIsNoFileIsMadeAgain) {
  // The test plants a FIFO, so it is skipped where these are not available.
  SV_SKIP_WITHOUT_FIFOS();
  const sv::testing::TempDir dir;
  const std::string png = png_of_size(600, 600);
  const std::string name = image_file_name(png);
  ASSERT_TRUE(write_image_file(origin_image_path(dir.path(), name), png));
  const stdfs::path thumbnail = thumbnail_image_path(dir.path(), name);
  for (const auto kind : {sv::testing::HostileFile::Fifo, sv::testing::HostileFile::DevZero}) {
    sv::testing::plant_hostile_file(thumbnail, kind, 0);
    ASSERT_EQ(make_image_thumbnail(dir.path(), name), thumbnail);
    // symlink_status does not follow links, so this shows that the entry itself was replaced by a
    // file and not that a link now leads to one.
    ASSERT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(thumbnail)));
    // The 600 x 600 origin is halved on both sides, which proves that the new file holds a real
    // thumbnail.
    EXPECT_EQ(decode_image(sv::testing::read_file(thumbnail))->size(), QSize(300, 300));
  }
}

TEST(ImageFiles, ThumbnailPermits) {
  // The rows sit around the rounding and the limits: 3 halves to 1, 7 to 3, 8 is the first listed
  // count to reach the cap of 4, and 1 is held up by the minimum.
  const std::pair<std::optional<std::size_t>, std::size_t> cases[] = {
      {std::nullopt, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 3}, {8, 4}, {64, 4}};
  for (const auto& [processors, permits] : cases) EXPECT_EQ(thumbnail_permits(processors), permits);
}

}  // namespace
}  // namespace sv::core::clipboard
