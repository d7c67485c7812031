/*
 * Checks what a preview holds for redacted, HTML, plain, file-list and image items, and which
 * files the limited image reader refuses. The fixture builds previews from items made in memory,
 * using the database, directory and context it inherits, so a test fills in just the fields it is
 * about. Only the lookup by id needs an item inserted first. The image reader tests stand apart
 * from the fixture and write their own files to a temporary directory.
 */
#include "core/presenter/item_preview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/db/item_writes.h"
#include "core/fs/path_text.h"
#include "core/image/raster.h"
#include "core/presenter/image_reader.h"
#include "core/presenter/presenter_test_support.h"
#include "testing/hostile_files.h"

namespace sv::core::presenter {
namespace {

class ItemPreviewTest : public ::testing::Test, protected test_support::PresenterFixtureState {
 protected:
  // Left at its defaults by every test here; the redaction test relies on those defaults masking a
  // sensitive text.
  settings::Settings snapshot;

  // A failed build is recorded without ending the test, and an empty preview is returned, so later
  // expectations run against default values.
  ItemPreview preview(const db::ClipboardItem& item) {
    auto result = build_item_preview(*db, item, snapshot, context());
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return result.value_or(ItemPreview{});
  }
};

TEST_F(ItemPreviewTest, RedactedTextShowsNothingElse) {
  db::ClipboardItem item = db::test_support::text_item("s", "<p>my secret words</p>");
  item.sub_kind = db::ClipboardSubKind::Html;
  item.search_text = "my secret words";
  item.is_sensitive = true;
  const ItemPreview result = preview(item);
  // The mask keeps four characters at each end of the 15-character search text: "my s", seven
  // stars, "ords". The markup in the content plays no part.
  EXPECT_EQ(result.text, "my s*******ords");
  EXPECT_FALSE(result.sub_kind);
  EXPECT_FALSE(result.html_blocks);
  EXPECT_TRUE(result.word_spans.empty());
  EXPECT_TRUE(result.quick_snippets.empty());
}

TEST_F(ItemPreviewTest, HtmlShowsItsSearchTextAndBlocks) {
  db::ClipboardItem item = db::test_support::text_item("h", "<h1>Title</h1><p>body</p>");
  item.sub_kind = db::ClipboardSubKind::Html;
  item.search_text = "Title body";
  const ItemPreview result = preview(item);
  EXPECT_EQ(result.text, "Title body");
  ASSERT_TRUE(result.html_blocks);
  // The heading and the paragraph give one block each.
  EXPECT_EQ(result.html_blocks->size(), 2u);
  EXPECT_EQ(result.word_spans.size(), 2u);
}

// A text's size is the number of characters a reader sees, not the bytes
// the store keeps: multi-byte characters count once, and an HTML item
// counts its text, not its markup.
TEST_F(ItemPreviewTest, ATextsSizeCountsItsCharacters) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> search_text;
    std::int64_t characters;
  };
  const Case cases[] = {
      {"ascii", "hello", std::nullopt, 5},
      {"chinese", "\u5929\u6c14\u5f88\u597d\u6211\u4eec\u53bb\u516c\u56ed\u5427", std::nullopt, 10},
      {"emoji", "ok \U0001F600", std::nullopt, 4},
      {"html", "<h1>Title</h1><p>b\u00f6dy</p>", "Title b\u00f6dy", 10},
  };
  for (const Case& c : cases) {
    db::ClipboardItem item = db::test_support::text_item(c.name, c.content);
    // The stored size is set to the byte count so that passing it through would fail: the Chinese
    // case has 30 bytes but must report 10 characters.
    item.size = static_cast<std::int64_t>(c.content.size());
    if (c.search_text) {
      item.sub_kind = db::ClipboardSubKind::Html;
      item.search_text = *c.search_text;
    }
    EXPECT_EQ(preview(item).size, c.characters) << c.name;
  }
}

TEST_F(ItemPreviewTest, LongTextHasWordsOfItsStartOnly) {
  std::string text;
  while (text.size() < 2500) text += "word ";
  const ItemPreview result = preview(db::test_support::text_item("l", text));
  EXPECT_TRUE(result.words_truncated);
  // The text is 500 words of five bytes, 2500 in all, so the last span must end well before the
  // text does.
  EXPECT_LE(result.word_spans.back().end, 2000u);
}

TEST_F(ItemPreviewTest, FileListsShowSixtyFourEntriesAndCountAll) {
  db::ClipboardItem item;
  item.kind = db::ClipboardKind::Files;
  // The doubled line break puts a blank line after each path; 100 entries, not 200, shows that
  // blank lines are not counted.
  for (int i = 0; i < 100; ++i) item.content += "/nowhere/f" + std::to_string(i) + "\n\n";
  EXPECT_EQ(preview(item).file_entries.size(), 64u);
  EXPECT_EQ(preview(item).file_count, 100u);

  item.content = core::fs::path_utf8(dir.path() / "gone");
  // The folder mark comes from the stored types, which is why a path that no longer exists is
  // still shown as a folder.
  item.file_types = "d";
  const FileRow entry = preview(item).file_entries.at(0);
  EXPECT_TRUE(entry.is_dir);
  EXPECT_FALSE(entry.exists);
  EXPECT_EQ(entry.size, std::nullopt);
}

TEST_F(ItemPreviewTest, EntriesCarryTheirByteSizeAndTheItemItsStoredSize) {
  const std::filesystem::path file = dir.path() / "report.txt";
  // The temporary stream closes at the end of this statement, so all 1500 bytes are in the file
  // before the preview reads its size.
  std::ofstream(file) << std::string(1500, 'x');
  db::ClipboardItem item;
  item.kind = db::ClipboardKind::Files;
  // Differs from the file's 1500 bytes on purpose: for a file list the stored size must come
  // through unchanged.
  item.size = 2;
  item.content = core::fs::path_utf8(file) + "\n" + core::fs::path_utf8(dir.path());
  const ItemPreview result = preview(item);
  EXPECT_EQ(result.size, 2);
  ASSERT_EQ(result.file_entries.size(), 2u);
  EXPECT_EQ(result.file_entries[0].size, 1500);
  EXPECT_EQ(result.file_entries[1].size, std::nullopt);  // a folder has none
}

TEST_F(ItemPreviewTest, ImageItemsGiveTheirFullSizePath) {
  db::ClipboardItem item;
  item.kind = db::ClipboardKind::Image;
  item.content = "abc123.png";
  const ItemPreview result = preview(item);
  EXPECT_FALSE(result.image_exists);
  // The subfolder is the first two characters of the name, and the path is given even though no
  // such file exists.
  EXPECT_EQ(result.image_path,
            core::fs::path_utf8(dir.path() / "images" / "origin" / "ab" / "abc123.png"));

  item.content = "../x.png";
  // Calls the builder directly because the fixture's helper would report the expected error as a
  // test failure.
  EXPECT_FALSE(build_item_preview(*db, item, snapshot, context()).has_value());
}

TEST_F(ItemPreviewTest, MissingItemGivesNone) {
  auto result = db_item_preview(*db, "none", snapshot, context());
  ASSERT_TRUE(result.has_value());
  // A missing item is a success holding an empty optional, so the result and the optional inside
  // it are checked separately.
  EXPECT_FALSE(*result);
  ASSERT_TRUE(db::db_insert_clipboard_item(*db, db::test_support::text_item("x", "hello")));
  auto found = db_item_preview(*db, "x", snapshot, context());
  ASSERT_TRUE(found.has_value() && *found);
  EXPECT_EQ((*found)->text, "hello");
}

TEST(OpenImageLimited, RefusesPicturesBeyondTheLimits) {
  sv::testing::TempDir dir;
  image::RgbaImage wide{
      .width = 20000, .height = 100, .pixels = std::string(20000 * 100 * 4, '\0')};
  sv::testing::write_file(dir / "wide.png", *image::encode_rgba_png(wide));
  auto reader = open_image_limited(dir / "wide.png");
  ASSERT_TRUE(reader.has_value());
  // Opening succeeds; the refusal comes when the 20000 by 100 picture is read.
  EXPECT_FALSE((*reader)->read().has_value());

  image::RgbaImage small{.width = 2, .height = 3, .pixels = std::string(2 * 3 * 4, '\0')};
  sv::testing::write_file(dir / "small.png", *image::encode_rgba_png(small));
  auto ok = open_image_limited(dir / "small.png");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)->read()->size(), QSize(2, 3));

  EXPECT_FALSE(open_image_limited(dir / "missing.png").has_value());
}

// A FIFO or a device named like an image is refused at once.
TEST(OpenImageLimited, RefusesAFifoOrADeviceAtOnce) {
  SV_SKIP_WITHOUT_FIFOS();
  sv::testing::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer appears, so a hang here would mean
  // the file type was checked too late.
  for (const auto kind : {sv::testing::HostileFile::Fifo, sv::testing::HostileFile::DevZero}) {
    sv::testing::plant_hostile_file(dir / "planted.png", kind, 0);
    const auto planted = open_image_limited(dir / "planted.png");
    ASSERT_FALSE(planted.has_value()) << sv::testing::hostile_file_name(kind);
    EXPECT_EQ(planted.error().full(), "failed to open image " +
                                          core::fs::path_utf8(dir / "planted.png") +
                                          ": not a regular file");
  }
}

}  // namespace
}  // namespace sv::core::presenter
