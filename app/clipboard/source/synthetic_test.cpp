/*
 * Pins down the generator of made-up clipboard items: the same number and assets must give an
 * equal item each time. The tests choose fixed numbers for the kind they yield, 4 for an image, 6
 * for files and 81 for a sensitive text, so a change in how kinds are dealt out needs new numbers
 * here. The thumbnail size and the image writer are checked on their own.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "app/clipboard/source/synthetic.h"
#include "core/fs/path_text.h"
#include "testing/temp_dir.h"

namespace sv::app::clipboard {
namespace {

TEST(SplitMix64, FollowsThePublishedGenerator) {
  // The reference generator seeded with 1234567 starts with these outputs.
  EXPECT_EQ(splitmix64(1234567), 6457827717110365317ULL);
  // The function keeps no state: the second output comes from a seed to which the caller has added
  // the generator's increment.
  EXPECT_EQ(splitmix64(1234567 + 0x9E3779B97F4A7C15ULL), 3203168211198807973ULL);
}

TEST(SyntheticItem, RepeatsFromItsNumber) {
  SyntheticAssets assets;
  assets.images = {{"/a/one.png", "/a/t-one.png", 1200, 600}};
  assets.app_icons = {"/a/app.png"};
  assets.file_icons = {"/a/file.png"};
  // As the tests below show, 4, 6 and 81 give an image, files and the sensitive text, so several
  // kinds are compared.
  for (std::uint64_t n : {0ULL, 4ULL, 6ULL, 81ULL, 9999ULL}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(synthetic_item(assets, n, 3, true), synthetic_item(assets, n, 3, true));
  }
  const ListItem first = synthetic_item(assets, 0, 3, false);
  EXPECT_EQ(first.id, "syn-000000");
  EXPECT_TRUE(first.is_pinned);
  EXPECT_TRUE(first.is_favorite);
  // The creation time comes from the number, not from the clock.
  EXPECT_EQ(synthetic_item(assets, 2, 0, false).created_at,
            *core::time::parse_rfc3339("2026-10-02T07:46:00Z"));
}

TEST(SyntheticItem, TheKeyLikeTextIsSensitiveWithoutWordsOrSnippets) {
  const ListItem item = synthetic_item({}, 81, 0, false);
  ASSERT_EQ(item.kind, ClipboardKind::Text);
  EXPECT_TRUE(item.is_sensitive);
  ASSERT_TRUE(item.summary.has_value());
  EXPECT_EQ(item.summary->view().size(), 36U);
  EXPECT_TRUE(item.quick_snippets.empty());
  EXPECT_FALSE(list_item_offers(item, ListItemAction::SplitWords));
}

TEST(SyntheticItem, WithoutAssetsImagesHaveNoFileAndFilesAreNamed) {
  const ListItem image = synthetic_item({}, 4, 0, false);
  ASSERT_EQ(image.kind, ClipboardKind::Image);
  EXPECT_TRUE(image.content.empty());
  EXPECT_FALSE(image.image_thumbnail_path.has_value());
  const ListItem files = synthetic_item({}, 6, 0, false);
  ASSERT_EQ(files.kind, ClipboardKind::Files);
  EXPECT_EQ(files.files_preview_kind, FilesPreviewKind::List);
  ASSERT_TRUE(files.file_entries.has_value());
  EXPECT_TRUE(files.file_entries->front().path.view().starts_with("C:/Users/demo/Desktop/"));
}

TEST(SyntheticThumbnailSize, KeepsTheLongerSideAtMost300) {
  EXPECT_EQ(synthetic_thumbnail_size(300, 100), std::make_pair(300U, 100U));
  EXPECT_EQ(synthetic_thumbnail_size(1200, 600), std::make_pair(300U, 150U));
  // 10 * 300 / 10000 is 0.3, yet the shorter side must stay at least 1.
  EXPECT_EQ(synthetic_thumbnail_size(10000, 10), std::make_pair(300U, 1U));
}

TEST(WriteSyntheticImage, KeepsAFileOfTheRightSizeAndReplacesAnother) {
  sv::testing::TempDir temp;
  const std::filesystem::path path = temp.path() / "a.png";
  ASSERT_TRUE(write_synthetic_image(path, 20, 10, 7).has_value());
  const auto written = std::filesystem::last_write_time(path);
  // Same size but another last argument: the unchanged write time shows that the file was kept.
  ASSERT_TRUE(write_synthetic_image(path, 20, 10, 99).has_value());
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
  ASSERT_TRUE(write_synthetic_image(path, 30, 10, 7).has_value());
  EXPECT_EQ(QImage(QString::fromStdString(core::fs::path_utf8(path))).size(), QSize(30, 10));
  // Missing parent folders give an error; they are not created.
  EXPECT_FALSE(write_synthetic_image(temp.path() / "no" / "such" / "a.png", 4, 4, 1).has_value());
}

}  // namespace
}  // namespace sv::app::clipboard
