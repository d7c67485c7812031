/*
 * Drives a drag-out up to the point where a loop would start. Clipboard items go through
 * drag_out_prepare_payload, which must give the right text formats or image path, or an error in
 * the chosen language. A prepared drag without a source window shows how drag_out_run fails, and
 * drag_allow_list is checked on its own. Payload tests share a temporary folder that holds the
 * images folder, so a test can put a file just outside it.
 */
#include "app/clipboard/desktop/drag_out.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/health/crash.h"
#include "core/clipboard/image_files.h"
#include "testing/platform_skips.h"
#include "testing/temp_dir.h"

namespace sv::app::clipboard {
namespace {

using core::db::ClipboardItem;
using core::db::ClipboardKind;
using core::db::ClipboardSubKind;

ClipboardItem item(ClipboardKind kind, std::string content,
                   std::optional<ClipboardSubKind> sub_kind = std::nullopt,
                   std::optional<std::string> search_text = std::nullopt) {
  ClipboardItem out;
  out.kind = kind;
  out.content = std::move(content);
  out.sub_kind = sub_kind;
  out.search_text = std::move(search_text);
  return out;
}

// images_ is built from dir_, so dir_ has to be declared first. The fixture only forms the path;
// tests that need the folder put something in it themselves.
class DragOutPayload : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::filesystem::path images_ = dir_ / "clipboard-images";
};

TEST_F(DragOutPayload, TextByItsSubKind) {
  struct Case {
    ClipboardItem item;
    os::DragOutText expected;
  };
  const Case cases[] = {
      {item(ClipboardKind::Text, "plain"), {.text = "plain", .html = {}, .rtf = {}}},
      {item(ClipboardKind::Text, "https://x.test", ClipboardSubKind::Url),
       {.text = "https://x.test", .html = {}, .rtf = {}}},
      {item(ClipboardKind::Text, "<b>hi</b>", ClipboardSubKind::Html, "hi"),
       {.text = "hi", .html = "<b>hi</b>", .rtf = {}}},
      // Without a search text the html itself is the text.
      {item(ClipboardKind::Text, "<b>hi</b>", ClipboardSubKind::Html),
       {.text = "<b>hi</b>", .html = "<b>hi</b>", .rtf = {}}},
      {item(ClipboardKind::Text, "{\\rtf1 hi}", ClipboardSubKind::Rtf, "hi"),
       {.text = "hi", .html = {}, .rtf = "{\\rtf1 hi}"}},
  };
  // Html and rtf are compared as optionals, so an empty expected one means the format must be
  // absent, not merely blank. The assertion stops the test before a failed payload would be
  // dereferenced.
  for (const Case& c : cases) {
    const auto payload = drag_out_prepare_payload(c.item, images_, true);
    ASSERT_TRUE(payload) << c.item.content;
    const auto& text = std::get<os::DragOutText>(*payload);
    EXPECT_EQ(text.text, c.expected.text) << c.item.content;
    EXPECT_EQ(text.html, c.expected.html) << c.item.content;
    EXPECT_EQ(text.rtf, c.expected.rtf) << c.item.content;
  }
}

TEST_F(DragOutPayload, FailuresSpeakTheMessageLanguage) {
  struct Case {
    ClipboardItem item;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {item(ClipboardKind::Text, ""), "Text content is empty", "文本内容为空"},
      {item(ClipboardKind::Files, (dir_ / "gone").string()),
       "The dragged source files no longer exist", "拖拽源文件已不存在"},
      {item(ClipboardKind::Image, "abc.png"), "The image file no longer exists",
       "图片文件已不存在"},
  };
  // The last argument picks the language of the message: true gives the English one, false the
  // Chinese one. Each item fails for its own reason: an empty text, a path never created, an image
  // never written.
  for (const Case& c : cases) {
    EXPECT_EQ(drag_out_prepare_payload(c.item, images_, true).error().full(), c.english);
    EXPECT_EQ(drag_out_prepare_payload(c.item, images_, false).error().full(), c.chinese);
  }
}

TEST_F(DragOutPayload, ImagesStayInsideTheImagesFolder) {
  const auto origin = core::clipboard::origin_image_path(images_, "abc.png");
  testing::write_file(origin, "png");
  const auto payload =
      drag_out_prepare_payload(item(ClipboardKind::Image, "abc.png"), images_, true);
  ASSERT_TRUE(payload) << payload.error().full();
  EXPECT_EQ(std::get<os::DragOutFiles>(*payload).paths, std::vector<std::filesystem::path>{origin});

  // A name that leads elsewhere drags nothing.
  testing::write_file(dir_ / "secret.png", "x");
  // The file exists in dir_, beside the images folder and not in it, and the name climbs with
  // "..".
  EXPECT_FALSE(
      drag_out_prepare_payload(item(ClipboardKind::Image, "../../secret.png"), images_, true));
}

TEST_F(DragOutPayload, ALinkOutOfTheImagesFolderDragsNothing) {
  // Has to come first: create_symlink throws where links cannot be made.
  SV_SKIP_WITHOUT_SYMLINKS();
  testing::write_file(dir_ / "secret.png", "x");
  const auto linked = core::clipboard::origin_image_path(images_, "def.png");
  // create_symlink does not make missing parent folders.
  std::filesystem::create_directories(linked.parent_path());
  std::filesystem::create_symlink(dir_ / "secret.png", linked);
  // The name "def.png" is harmless in itself and the link lies inside the folder; only its target
  // is outside, so looking at the name alone would not refuse it.
  EXPECT_FALSE(drag_out_prepare_payload(item(ClipboardKind::Image, "def.png"), images_, true));
}

// A drag that cannot begin fails with its cause under "drag-out failed",
// and the crash phase goes back to where the panel leaves it.
TEST(DragOutRun, AFailedStartIsReportedAndSettlesThePhase) {
  const PreparedDrag drag{
      .payload = os::DragOutText{.text = "x", .html = {}, .rtf = {}}, .image = {}, .png = {}};
  // Both panel states are tried, since the phase to return to differs: Idle with the panel hidden,
  // Panel with it shown.
  for (const bool panel_visible : {false, true}) {
    health::set_panel_visible(panel_visible);
    // The null source widget is what keeps the drag from starting.
    const auto outcome = drag_out_run(drag, nullptr);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().full(),
              "drag-out failed: drag source window handle: the window is gone");
    EXPECT_EQ(health::crash_phase(),
              panel_visible ? health::CrashPhase::Panel : health::CrashPhase::Idle);
  }
  // The last pass leaves the panel marked visible, and that state outlives this test.
  health::set_panel_visible(false);
}

// The drop guard's process ids: trimmed decimal pieces between commas; a
// piece that is no unsigned 32-bit number is skipped, not the whole list.
TEST(DragAllowList, KeepsTheDecimalIdsBetweenCommas) {
  struct Case {
    std::string_view value;
    std::vector<std::uint32_t> ids;
  };
  // In "x,3,-4,5x,+6" only 3 is plain digits, so signs and trailing letters cost a piece its
  // place. 4294967295 is the largest 32-bit value and stays; 4294967296 is one too many and is
  // dropped, though its neighbour is kept.
  const Case cases[] = {
      {"", {}},          {"42", {42}},          {" 7 , 8\t,9", {7, 8, 9}},
      {"1,,2,", {1, 2}}, {"x,3,-4,5x,+6", {3}}, {"4294967295,4294967296", {4294967295u}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drag_allow_list(c.value), c.ids) << c.value;
  }
}

}  // namespace
}  // namespace sv::app::clipboard
