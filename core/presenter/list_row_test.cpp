#include "core/presenter/list_row.h"

#include <gtest/gtest.h>

#include "core/db/item_writes.h"
#include "core/fs/path_text.h"
#include "core/image/raster.h"
#include "core/presenter/presenter_test_support.h"

namespace sv::core::presenter {
namespace {

using A = db::ListItemAction;

std::tm local(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  std::mktime(&t);  // fills the day of the year
  return t;
}

TEST(FormatListTime, ShortensByDayAndYear) {
  const std::tm now = local(2024, 5, 1, 18, 0);
  EXPECT_EQ(format_list_time(local(2024, 5, 1, 14, 5), now), "14:05");
  EXPECT_EQ(format_list_time(local(2024, 3, 7, 14, 5), now), "03-07 14:05");
  EXPECT_EQ(format_list_time(local(2023, 3, 7, 14, 5), now), "2023-03-07 14:05");
}

TEST(ThumbnailSize, FitsThreeHundredAndTheMaximumHeight) {
  struct Case {
    std::optional<std::int64_t> width, height;
    std::uint16_t max_height;
    DisplaySize size;
  };
  const std::vector<Case> cases = {
      {4000, 3000, 120, {160, 120}}, {200, 100, 400, {200, 100}}, {{}, {}, 64, {64, 64}},
      {0, 50, 80, {80, 80}},         {-5, 50, 80, {80, 80}},      {100, 3000, 500, {10, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thumbnail_size(c.width, c.height, c.max_height), c.size)
        << c.width.value_or(-1) << "x" << c.height.value_or(-1);
  }
}

TEST(OriginDeviceName, ReadsPhoneNumbersAndPeers) {
  const DeviceNames devices{.wetype_device = [](std::uint64_t n) -> std::optional<std::string> {
                              return n == 42 ? std::optional<std::string>("phone") : std::nullopt;
                            },
                            .peer = [](std::string_view id) -> std::optional<std::string> {
                              return id == "peer-1" ? std::optional<std::string>("laptop")
                                                    : std::nullopt;
                            }};
  EXPECT_EQ(origin_device_name("wetype:+42", devices), "phone");
  EXPECT_EQ(origin_device_name("wetype:42", devices), "phone");
  for (const char* none : {"wetype:-42", "wetype:", "wetype:+", "wetype:4x",
                           "wetype:99999999999999999999", "wetype:7", "peer-2"}) {
    EXPECT_FALSE(origin_device_name(std::string(none), devices)) << none;
  }
  EXPECT_EQ(origin_device_name("peer-1", devices), "laptop");
  EXPECT_FALSE(origin_device_name("peer-1", DeviceNames{}));
  EXPECT_FALSE(origin_device_name(std::nullopt, devices));
}

class ListRowTest : public ::testing::Test, protected test_support::PresenterFixtureState {
 protected:
  ListPresentOptions options = list_present_options(settings::Settings{}, context());

  db::ClipboardItem text_row(std::string summary,
                             std::optional<db::ClipboardSubKind> sub_kind = {}) {
    db::ClipboardItem row = db::test_support::text_item("t" + std::to_string(++counter_), summary);
    row.content.clear();  // as the list query gives it
    row.sub_kind = sub_kind;
    return row;
  }

  ListRow present(const db::ClipboardItem& row) {
    auto item = present_list_item(*db, row, options);
    EXPECT_TRUE(item.has_value()) << item.error().full();
    return item.value_or(ListRow{});
  }

 private:
  int counter_ = 0;
};

TEST_F(ListRowTest, ActionsPerKindAndSubKind) {
  struct Case {
    const char* name;
    db::ClipboardItem row;
    std::vector<A> actions;
  };
  db::ClipboardItem image;
  image.kind = db::ClipboardKind::Image;
  image.content = "abc.png";
  db::ClipboardItem files;
  files.kind = db::ClipboardKind::Files;
  files.content = "/nowhere/a.txt";
  db::ClipboardItem edited = text_row("edited");
  edited.has_original = true;
  const std::vector<A> tail = {A::ToggleFavorite, A::TogglePinned, A::EditNote};
  auto with = [&](std::vector<A> head, std::vector<A> more = {}) {
    head.insert(head.end(), tail.begin(), tail.end());
    head.insert(head.end(), more.begin(), more.end());
    head.insert(head.end(), {A::Select, A::Delete});
    return head;
  };
  const std::vector<A> text_head = {A::Paste, A::PasteAsPlainText, A::Copy, A::SplitWords};
  auto plus = [](std::vector<A> v, A extra) {
    v.push_back(extra);
    return v;
  };
  const std::vector<Case> cases = {
      {"plain text", text_row("https://example.com"), with(text_head)},
      {"url", text_row("https://example.com", db::ClipboardSubKind::Url),
       with(plus(text_head, A::OpenLink))},
      {"email", text_row("a@b.example", db::ClipboardSubKind::Email),
       with(plus(text_head, A::SendEmail))},
      {"html email", text_row("a@b.example", db::ClipboardSubKind::Html),
       with(plus(text_head, A::SendEmail))},
      {"rtf url", text_row("https://x.example", db::ClipboardSubKind::Rtf),
       with(plus(text_head, A::OpenLink))},
      {"long html",
       text_row("https://x.example/" + std::string(300, 'a'), db::ClipboardSubKind::Html),
       with(text_head)},
      {"path", text_row("/tmp", db::ClipboardSubKind::Path),
       with(plus(text_head, A::RevealInExplorer))},
      {"color", text_row("#ff0000", db::ClipboardSubKind::Color), with(text_head)},
      {"edited", edited, with(text_head, {A::RestoreOriginal})},
      {"image", image, with({A::Paste, A::Copy, A::SaveImage, A::RevealInExplorer})},
      {"files", files, with({A::Paste, A::PasteAsPath, A::Copy, A::RevealInExplorer})},
  };
  for (const Case& c : cases) EXPECT_EQ(present(c.row).available_actions, c.actions) << c.name;
}

TEST_F(ListRowTest, ColourPreviewOnlyForSafeValues) {
  struct Case {
    const char* text;
    bool accepted;
  };
  for (const Case c : {Case{"rgb(255 136 0)", true}, Case{" #ff8800 ", true},
                       Case{"rgb(1,2,3); background: red", false}, Case{"rgb((1,2,3)", false},
                       Case{"linear-gradient(red, url(x))", false}, Case{"", false}}) {
    const ListRow item = present(text_row(c.text, db::ClipboardSubKind::Color));
    EXPECT_EQ(item.color_preview.has_value(), c.accepted) << c.text;
  }
  EXPECT_FALSE(present(text_row("#ff8800")).color_preview);
}

TEST_F(ListRowTest, SensitiveTextNeverAppearsInTheRow) {
  const std::string secret = "hunter2-correct-horse-battery";
  db::ClipboardItem stored =
      db::test_support::text_item("secret", "password " + secret + " mailto a@b.example");
  stored.is_sensitive = true;
  stored.sub_kind = db::ClipboardSubKind::Color;
  ASSERT_TRUE(db::db_insert_clipboard_item(*db, stored));
  db::ClipboardItem row = stored;
  row.content.clear();
  const ListRow item = present(row);
  ASSERT_TRUE(item.summary);
  EXPECT_EQ(item.summary->find(secret), std::string::npos) << *item.summary;
  EXPECT_TRUE(item.quick_snippets.empty());
  EXPECT_FALSE(item.color_preview);
  EXPECT_EQ(std::count(item.available_actions.begin(), item.available_actions.end(), A::SplitWords),
            0);

  // Not stored any more: the summary itself is masked line by line.
  db::ClipboardItem gone = text_row("line one " + secret);
  gone.is_sensitive = true;
  const ListRow masked = present(gone);
  EXPECT_EQ(masked.summary->find(secret), std::string::npos);

  // With redaction off the text stays.
  options.redact_secrets = false;
  EXPECT_EQ(present(gone).summary, gone.summary);
}

TEST_F(ListRowTest, QuickSnippetsOfWholeTextSubKindsAreCustomOnly) {
  const ListRow plain = present(text_row("call 555-123-4567 or see https://x.example now"));
  EXPECT_FALSE(plain.quick_snippets.empty());
  EXPECT_TRUE(
      present(text_row("https://x.example", db::ClipboardSubKind::Url)).quick_snippets.empty());
  options.quick_snippets = false;
  EXPECT_TRUE(present(text_row("call 555-123-4567 now")).quick_snippets.empty());
}

TEST_F(ListRowTest, FileListsAreCutToTheConfiguredCount) {
  db::ClipboardItem row;
  row.kind = db::ClipboardKind::Files;
  for (int i = 0; i < 7; ++i) row.content += "/nowhere/f" + std::to_string(i) + ".txt\n\n";
  options.max_file_entries = 3;
  ListRow item = present(row);
  ASSERT_TRUE(item.file_entries);
  EXPECT_EQ(item.file_entries->size(), 3u);
  EXPECT_EQ(item.files_preview_kind, db::FilesPreviewKind::List);
  EXPECT_EQ(item.file_entries->at(0).name, "f0.txt");
  EXPECT_FALSE(item.file_entries->at(0).exists);

  settings::Settings zero;
  zero.clipboard.display.file_max_count = 0;
  EXPECT_EQ(list_present_options(zero, context()).max_file_entries, 1u);
  zero.clipboard.display.file_max_count = 9;
  EXPECT_EQ(list_present_options(zero, context()).max_file_entries, 5u);
}

TEST_F(ListRowTest, SingleImageFileIsPreviewedWhenItDecodes) {
  image::RgbaImage pixels{.width = 40, .height = 20, .pixels = std::string(40 * 20 * 4, '\x7f')};
  const std::string photo = core::fs::path_utf8(dir.path() / "photo.PNG");
  sv::testing::write_file(photo, *image::encode_rgba_png(pixels));
  db::ClipboardItem row;
  row.kind = db::ClipboardKind::Files;
  row.content = photo;
  ListRow item = present(row);
  EXPECT_EQ(item.files_preview_kind, db::FilesPreviewKind::ImagePreview);
  EXPECT_EQ(item.display_size, (DisplaySize{40, 20}));
  EXPECT_TRUE(item.file_entries->at(0).is_image);

  sv::testing::write_file(photo, "not an image");
  EXPECT_EQ(present(row).files_preview_kind, db::FilesPreviewKind::List);
  EXPECT_FALSE(present(row).display_size);

  row.content = core::fs::path_utf8(dir.path() / "missing.png");
  EXPECT_EQ(present(row).files_preview_kind, db::FilesPreviewKind::List);

  row.content = core::fs::path_utf8(dir.path() / "folder.png");
  row.file_types = "d";
  const ListRow folder = present(row);
  EXPECT_TRUE(folder.file_entries->at(0).is_dir);
  EXPECT_FALSE(folder.file_entries->at(0).is_image);
  EXPECT_EQ(folder.files_preview_kind, db::FilesPreviewKind::List);
}

TEST_F(ListRowTest, ImagesGetTheirDisplaySizeAndThumbnailOnlyWhenValid) {
  db::ClipboardItem row;
  row.kind = db::ClipboardKind::Image;
  row.content = "../../secret.png";
  row.width = 4000;
  row.height = 3000;
  options.image_max_height = 120;
  ListRow item = present(row);
  EXPECT_EQ(item.display_size, (DisplaySize{160, 120}));
  EXPECT_FALSE(item.image_thumbnail_path);

  row.source_app_icon_file = "../escape.png";
  EXPECT_FALSE(present(row).source_app_icon_path);
  row.source_app_icon_file = "app.png";
  EXPECT_EQ(present(row).source_app_icon_path,
            core::fs::path_utf8(dir.path() / "app-icons" / "app.png"));
}

}  // namespace
}  // namespace sv::core::presenter
