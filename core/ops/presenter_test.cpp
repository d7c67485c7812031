/*
 * Runs the presenter's preview, text view and recognised-text tasks against a live core and checks
 * what they answer. The fixture starts that core and turns a task's outcome into a plain optional,
 * so an unknown id reads as empty while a failed task fails the test. The tests store items
 * through the fixture, ask for a presentation, and in two cases patch the settings and ask again,
 * since the layout depends on the settings at the time of the call.
 */
#include "core/ops/presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/clipboard/fragment.h"
#include "core/fs/path_text.h"
#include "core/root/root_test_support.h"
#include "testing/temp_dir.h"

namespace sv::core::ops {
namespace {

namespace stdfs = std::filesystem;
using ::testing::StartsWith;

class PresenterOps : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start({.locale = "en_US.UTF-8"}); }

  // The task answers a Result around an optional. An error is recorded as a test failure and then
  // collapses to nullopt, so an empty return without a failure means the item has no preview.
  // EXPECT is used because ASSERT cannot return from a function that yields a value.
  std::optional<presenter::ItemPreview> preview(const std::string& id) {
    auto result = run(root_preview_item_task(root(), id));
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return result.value_or(std::nullopt);
  }
  std::optional<presenter::TextView> text_view(const std::string& id) {
    auto result = run(root_text_view_task(root(), id));
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return result.value_or(std::nullopt);
  }
};

TEST_F(PresenterOps, ThePreviewUsesTheCoresFoldersAndIcons) {
  const db::ClipboardItem image = insert_image(4, 2);
  auto shown = preview(image.id);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->image_exists);
  EXPECT_THAT(*shown->image_path,
              StartsWith(core::fs::path_utf8(core().clipboard_images_dir.get())));

  // Must outlive the preview call below, which reports whether the file is still on disk.
  sv::testing::TempDir files;
  sv::testing::write_file(files.path() / "report.docx", "data");
  // The fake host hands out these bytes as the icon; the preview is expected to store them as a
  // file in the core's icon folder and answer that file's path.
  host_->set_icon(files.path() / "report.docx", "PNG");
  const db::ClipboardItem list = insert_files({core::fs::path_utf8(files.path() / "report.docx")});
  shown = preview(list.id);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->file_entries.size(), 1u);
  const presenter::FileRow& entry = shown->file_entries[0];
  EXPECT_TRUE(entry.exists);
  ASSERT_TRUE(entry.icon_path);
  EXPECT_EQ(stdfs::path(*entry.icon_path).parent_path(), core().file_icons_dir.get());
  EXPECT_EQ(sv::testing::read_file(*entry.icon_path), "PNG");

  EXPECT_FALSE(preview("no-such-item"));
}

TEST_F(PresenterOps, TheTextViewFollowsTheKindAndTheSettings) {
  const db::ClipboardItem words = insert_text("two words");
  // A copy of a valid record, given its own id and content hash so that it does not share the
  // first item's identity. Its content also has two words, so a view other than chips can come
  // only from the sensitive flag.
  db::ClipboardItem secret_item = words;
  secret_item.id = "secret";
  secret_item.content = "hunter2 hunter2";
  secret_item.content_hash = "secret-hash";
  secret_item.is_sensitive = true;
  const db::ClipboardItem secret = insert(secret_item);
  const db::ClipboardItem image = insert_image(4, 2);
  const db::ClipboardItem list = insert_files({"/a", "/b", "/c"});
  std::vector<std::string> many;
  // Seventy paths exceed the number of files the view shows: below it answers 64 shown of 70,
  // while the three-path list is shown whole as 3 of 3.
  for (int i = 0; i < 70; ++i) many.push_back("/f" + std::to_string(i));
  const db::ClipboardItem long_list = insert_files(many);

  auto chips = text_view(words.id);
  ASSERT_TRUE(chips);
  ASSERT_TRUE(std::holds_alternative<presenter::WordsView>(*chips));
  EXPECT_EQ(std::get<presenter::WordsView>(*chips).chips.size(), 2u);
  EXPECT_EQ(text_view(secret.id), presenter::TextView(presenter::LinesView{1}));
  EXPECT_EQ(text_view(image.id), presenter::TextView(presenter::ImageView{4, 2}));
  EXPECT_EQ(text_view(list.id), presenter::TextView(presenter::FilesView{3, 3}));
  EXPECT_EQ(text_view(long_list.id), presenter::TextView(presenter::FilesView{64, 70}));
  EXPECT_FALSE(text_view("no-such-item"));

  // The same two-word item now answers one line instead of two chips, so the setting is read per
  // call and not fixed at start.
  patch_settings(R"({"clipboard":{"preview":{"textView":"plain"}}})");
  EXPECT_EQ(text_view(words.id), presenter::TextView(presenter::LinesView{1}));
}

TEST_F(PresenterOps, TheRecognisedTextOfAnImageIsATextPreviewOfItsFragments) {
  auto image_with = [this](std::string_view status, std::string_view text) {
    const db::ClipboardItem image = insert_image(2, 2);
    record_image_text(image.id, text, status);
    return image.id;
  };
  auto image_text = [this](const std::string& id) {
    auto result = run(root_image_text_preview_task(root(), id));
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return result.value_or(std::nullopt);
  };
  const std::string text = "识别 text\n😀 here";
  const std::string read = image_with("done", text);
  auto shown = image_text(read);
  ASSERT_TRUE(shown);
  // Refers into `shown`, so it has to be read before `shown` is assigned again further down. The
  // preview keeps the image's id but reports the kind as text.
  const presenter::ItemPreview& preview = shown->preview;
  EXPECT_EQ(preview.id, read);
  EXPECT_EQ(preview.kind, db::ClipboardKind::Text);
  EXPECT_EQ(preview.text, text);
  EXPECT_EQ(preview.size, 14);  // characters, the emoji one
  // UTF-16 spans, word i being the fragment ImageFragments picks as i.
  EXPECT_EQ(preview.word_spans,
            (std::vector<clipboard::WordSpan>{{0, 2}, {3, 7}, {8, 10}, {11, 15}}));
  // Fragment 2 is the emoji: it fills UTF-16 units 8 to 10 but counts as one character, which is
  // why the spans end at 15 while the size is 14.
  EXPECT_EQ(clipboard::join_selected_fragments(text, {2}), "😀");
  ASSERT_TRUE(std::holds_alternative<presenter::WordsView>(shown->layout));
  EXPECT_EQ(std::get<presenter::WordsView>(shown->layout).chips.size(), 4u);

  patch_settings(R"({"clipboard":{"preview":{"textView":"plain"}}})");
  shown = image_text(read);
  ASSERT_TRUE(shown);
  // The text holds one newline, hence two lines.
  EXPECT_EQ(shown->layout, presenter::TextView(presenter::LinesView{2}));

  // No text to show is an empty answer and not an error, whether recognition found nothing,
  // failed, was not recorded for the image, or the item does not exist.
  EXPECT_FALSE(image_text(image_with("done", "")));
  EXPECT_FALSE(image_text(image_with("failed", "")));
  EXPECT_FALSE(image_text(insert_image(3, 3).id));
  EXPECT_FALSE(image_text("no-such-item"));
}

}  // namespace
}  // namespace sv::core::ops
