/*
 * Tests the copy and paste operations against a running core with an in-memory clipboard. A
 * typical case inserts items, runs one operation and then compares the whole clipboard record, the
 * write-back guard, the database row and the emitted events. Comparing whole records also shows
 * that no other format was left behind. Two resources are used up or held along the way: a guard
 * entry goes with the check that finds it, and the single quick paste guard must be free before
 * each claim.
 */
#include "core/ops/copy_paste.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/ingest.h"
#include "core/fs/path_text.h"
#include "core/root/apps_registry.h"
#include "core/root/root_test_support.h"
#include "core/text/utf8.h"
#include "testing/captured_log.h"

namespace sv::core::ops {
namespace {

using clipboard::MemoryClipboardRecord;
using db::ClipboardKind;
using db::ClipboardSubKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CopyPaste : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }

  // Builds on a plain text record and turns it into HTML. The hash is taken over the markup, not
  // over the plain text, so it has to be replaced together with the content.
  db::ClipboardItem insert_html(std::string html, std::string plain) {
    db::ClipboardItem item = *clipboard::plain_text_record(plain);
    item.sub_kind = ClipboardSubKind::Html;
    item.content_hash = clipboard::content_hash(ClipboardKind::Text, html);
    item.content = std::move(html);
    return insert(std::move(item));
  }

  MemoryClipboardRecord on_clipboard() const { return clipboard_->get(); }

  // Whether the watcher would drop a capture of this hash now.
  bool guarded(const std::string& hash) {
    // Checking uses the entry up: a second call with the same hash answers false until the content
    // is written again.
    return clipboard::writeback_guard_consume(core().writeback_guard, hash);
  }

  // Creates the file for real, because a merge drops paths that do not exist.
  std::string existing_file(std::string_view name) {
    const std::filesystem::path path = temp_.path() / "files" / name;
    sv::testing::write_file(path, "x");
    return core::fs::path_utf8(path);
  }

  // Empty while another guard is alive. Tests that dereference the result at once rely on the
  // previous guard having been freed.
  std::optional<QuickPasteGuard> claim() { return quick_paste_guard_claim(root()); }
};

TEST_F(CopyPaste, CopyWritesTheItemGuardedAndRecordsItsUse) {
  const auto item = insert_text("copied text");
  // Drops the events of the insert, so that what is seen later comes from the copy alone.
  events_->clear();
  auto hide = run(ops_copy_item_task(root(), item.id, false));
  ASSERT_TRUE(hide.has_value()) << hide.error().full();
  EXPECT_FALSE(*hide);
  EXPECT_EQ(on_clipboard(), (MemoryClipboardRecord{.text = "copied text"}));
  EXPECT_TRUE(guarded(item.content_hash));

  // Without updateOnReuse only the last use moves.
  EXPECT_EQ(query_text("SELECT use_count || ' ' || (updated_at = created_at) || ' ' || "
                       "(last_used_at > updated_at) FROM clipboard_items"),
            "1 1 1");
  EXPECT_THAT(events_->names(), IsEmpty());

  // Both settings change together: the first makes a reuse move updated_at and send an event, the
  // second turns the answer of the copy to true.
  patch_settings(
      R"({"clipboard": {"content": {"updateOnReuse": true, "copyThenHideWindow": true}}})");
  events_->clear();
  EXPECT_EQ(run(ops_copy_item_task(root(), item.id, false)), true);
  // The second use is counted, and this time updated_at has moved as well.
  EXPECT_EQ(query_text("SELECT use_count || ' ' || (updated_at > created_at) FROM clipboard_items"),
            "2 1");
  ASSERT_THAT(events_->names(), ElementsAre("ClipboardUpserted"));
  EXPECT_TRUE(std::get<root::core_event::ClipboardUpserted>(events_->events()[0]).deduplicated);
}

TEST_F(CopyPaste, AVanishedItemIsReported) {
  auto copied = run(ops_copy_item_task(root(), "gone", false));
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().full(), "clipboard item not found: gone");
  // The load fails before the write, so the clipboard is still empty.
  EXPECT_EQ(on_clipboard(), MemoryClipboardRecord{});
}

TEST_F(CopyPaste, PlainRulesOfCopyAndPaste) {
  const auto html = insert_html("<b>rich</b>", "rich");
  // The test does not create these paths: writing a single file item passes them on as stored,
  // unlike a merge.
  const auto files = insert_files({"/tmp/a", "/tmp/b"});
  const MemoryClipboardRecord rich{.text = "rich", .html = "<b>rich</b>"};
  const MemoryClipboardRecord rich_as_text{.text = "rich"};
  const MemoryClipboardRecord file_list{.files = std::vector<std::string>{"/tmp/a", "/tmp/b"}};
  const MemoryClipboardRecord paths_as_text{.text = "/tmp/a\n/tmp/b"};
  struct Case {
    const char* settings;
    bool paste;
    const db::ClipboardItem& item;
    bool plain;
    MemoryClipboardRecord expected;
  };
  // The rows pair each setting with the operation it governs. In the last one pasteFilesAsPath is
  // on but the operation is a copy, so the file list stays a file list.
  const Case cases[] = {
      {"{}", false, html, false, rich},
      {"{}", false, html, true, rich_as_text},
      {R"({"copyPlain": true})", false, html, false, rich_as_text},
      {R"({"pastePlain": true})", true, html, false, rich_as_text},
      {R"({"pastePlain": false})", true, html, true, rich_as_text},
      {R"({"pastePlain": false})", true, html, false, rich},
      {R"({"pasteFilesAsPath": true})", true, files, false, paths_as_text},
      {R"({"pasteFilesAsPath": true})", false, files, false, file_list},
  };
  for (const Case& c : cases) {
    // Wraps the case's fragment into a full patch: {"copyPlain": true} ends up under
    // clipboard.content.
    patch_settings(std::string(R"({"clipboard": {"content": )") + c.settings + "}}");
    const bool written = c.paste ? run(ops_paste_item_task(root(), c.item.id, c.plain)).has_value()
                                 : run(ops_copy_item_task(root(), c.item.id, c.plain)).has_value();
    ASSERT_TRUE(written) << c.settings;
    EXPECT_EQ(on_clipboard(), c.expected) << c.settings << (c.paste ? " paste" : " copy");
    // Null clears the whole content group, so a switch set by one case does not carry over into
    // the next.
    patch_settings(R"({"clipboard": {"content": null}})");
  }
}

TEST_F(CopyPaste, MergedCopyJoinsTextsInListOrder) {
  const auto oldest = insert_text("one");
  const auto middle = insert_text("two");
  const auto newest = insert_text("three");
  // Selected bottom-up; the list shows the newest first.
  auto hide = run(ops_copy_merged_items_task(root(), {oldest.id, middle.id, newest.id},
                                             db::ItemQuery{}, false));
  ASSERT_TRUE(hide.has_value()) << hide.error().full();
  EXPECT_EQ(*hide, std::optional<bool>(false));
  // The order comes from the list and not from the ids: they were passed as one, two, three and
  // come out reversed.
  EXPECT_EQ(on_clipboard(), (MemoryClipboardRecord{.text = "three\ntwo\none"}));
  // The guard covers the joined text, which is the hash a capture of this clipboard would have,
  // and not the hashes of the three items.
  EXPECT_TRUE(guarded(clipboard::content_hash(ClipboardKind::Text, "three\ntwo\none")));
  // All three merged items had their use recorded, not just the first.
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items WHERE last_used_at > updated_at"),
            "3");
}

TEST_F(CopyPaste, MergingTheSameItemTwiceMergesNothing) {
  const auto item = insert_text("alone");
  // A repeated id counts once, which leaves one item, and one item is not a merge.
  auto merged = run(ops_copy_merged_items_task(root(), {item.id, item.id}, {}, false));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(*merged, std::nullopt);
  EXPECT_EQ(on_clipboard(), MemoryClipboardRecord{});
}

TEST_F(CopyPaste, MergedFilesKeepWhatExistsAndRespectThePlainFlag) {
  const std::string a = existing_file("a.txt");
  const std::string b = existing_file("b.txt");
  // The second path is missing on disk and must vanish from every merge below.
  const auto first = insert_files({a, "/nonexistent/x"});
  const auto second = insert_files({b});
  ASSERT_TRUE(run(ops_copy_merged_items_task(root(), {first.id, second.id}, {}, false)));
  // The item inserted last comes first, so b stands before a.
  EXPECT_EQ(on_clipboard(), (MemoryClipboardRecord{.files = std::vector<std::string>{b, a}}));

  ASSERT_TRUE(run(ops_copy_merged_items_task(root(), {first.id, second.id}, {}, true)));
  // Both items are file lists, so plain turns the same paths into lines of text.
  EXPECT_EQ(on_clipboard(), (MemoryClipboardRecord{.text = b + "\n" + a}));

  // With an image among them the plain flag still writes a file list.
  const auto image = insert_image(2, 2);
  ASSERT_TRUE(run(ops_copy_merged_items_task(root(), {first.id, image.id}, {}, true)));
  const auto written = on_clipboard();
  ASSERT_TRUE(written.files.has_value());
  // One path for the image and one for a.txt; the image is the newest item and therefore leads.
  EXPECT_EQ(written.files->size(), 2u);
  EXPECT_EQ(written.files->back(), a);
}

TEST_F(CopyPaste, MergeFailuresSpeakTheInterfaceLanguage) {
  const auto text = insert_text("text");
  const auto image = insert_image(2, 2);
  patch_settings(R"({"appearance": {"language": "en-US"}})");
  auto mixed = run(ops_copy_merged_items_task(root(), {text.id, image.id}, {}, false));
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error().full(), "Text can't be merged with images or files");
  patch_settings(R"({"appearance": {"language": "zh-CN"}})");
  // The same failing merge again: only the language setting differs, so the message is chosen when
  // the error is made.
  EXPECT_EQ(run(ops_copy_merged_items_task(root(), {text.id, image.id}, {}, false)).error().full(),
            "文本不能和图片、文件一起合并");

  const auto other = insert_image(3, 3);
  for (const auto& gone : {image, other}) {
    // Deletes the stored originals while the rows stay. With no file left to offer, the merge
    // reports an error instead of answering nothing.
    std::filesystem::remove(
        clipboard::origin_image_path(core().clipboard_images_dir.get(), gone.content));
  }
  EXPECT_EQ(run(ops_copy_merged_items_task(root(), {image.id, other.id}, {}, false)).error().full(),
            "选中的图片和文件都已不存在");
  // None of the failed merges above wrote anything.
  EXPECT_EQ(on_clipboard(), MemoryClipboardRecord{});
}

TEST_F(CopyPaste, QuickPasteTakesTheSlotOfTheListOfAllItems) {
  const auto pinned = insert_text("pinned");
  const auto favorite = insert_text("favorite");
  const auto newest = insert_text("newest");
  // Pinning lifts the oldest item to the top, so the list now reads pinned, newest, favorite.
  execute("UPDATE clipboard_items SET is_pinned = 1, pin_order = 1 WHERE id = '" + pinned.id + "'");
  execute("UPDATE clipboard_items SET is_favorite = 1, favorite_order = 1 WHERE id = '" +
          favorite.id + "'");

  auto first = run(ops_quick_paste_task(root(), 0, *claim()));
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->id, pinned.id);
  EXPECT_EQ(on_clipboard(), (MemoryClipboardRecord{.text = "pinned"}));
  // The outcome holds the guard: no second paste meanwhile.
  EXPECT_FALSE(claim().has_value());
  // Destroying the outcome frees the guard it carried.
  first->reset();
  // The claimed guard is a temporary that is freed at the end of this statement, so the next claim
  // succeeds.
  ASSERT_TRUE(claim().has_value());

  // Slot 2 is the third row. The outcome is a temporary too, so its guard is free again on the
  // next line.
  EXPECT_EQ((*run(ops_quick_paste_task(root(), 2, *claim())))->id, favorite.id);
  patch_settings(R"({"clipboard": {"content": {"hideFavoritesInAll": true}}})");
  // With the favorite hidden the list is pinned, newest, and slot 1 is its last row.
  EXPECT_EQ((*run(ops_quick_paste_task(root(), 1, *claim())))->id, newest.id);

  // No such slot: the result is a success without a value, not an error.
  auto beyond = run(ops_quick_paste_task(root(), 5, *claim()));
  ASSERT_TRUE(beyond.has_value());
  EXPECT_EQ(*beyond, std::nullopt);
  EXPECT_TRUE(claim().has_value());  // freed at once
}

TEST_F(CopyPaste, PlainPasteTurnsTheClipboardIntoText) {
  struct Case {
    MemoryClipboardRecord before;
    std::optional<std::pair<std::string, ClipboardKind>> written;
  };
  // In order: files win over text and lose their empty path; only trailing blanks are cut; blanks
  // alone give nothing; HTML without a text gives nothing.
  const Case cases[] = {
      {{.text = "ignored", .files = std::vector<std::string>{"/a", "", "/b"}},
       std::pair{std::string("/a\n/b"), ClipboardKind::Files}},
      {{.text = "  keep leading  \n"},
       std::pair{std::string("  keep leading"), ClipboardKind::Text}},
      {{.text = " \n\t "}, std::nullopt},
      {{.html = "<b>only html</b>"}, std::nullopt},
  };
  for (const Case& c : cases) {
    clipboard_->set(c.before);
    auto pasted = run(ops_plain_paste_task(root(), *claim()));
    ASSERT_TRUE(pasted.has_value()) << pasted.error().full();
    if (!c.written) {
      EXPECT_EQ(*pasted, std::nullopt);
      // With nothing to paste the clipboard must stay exactly as it was, HTML included.
      EXPECT_EQ(on_clipboard(), c.before);
      continue;
    }
    ASSERT_TRUE(pasted->has_value());
    EXPECT_EQ((*pasted)->id, "clipboard");
    // The kind names the source format: joined paths report Files although the clipboard now holds
    // text.
    EXPECT_EQ((*pasted)->kind, c.written->second);
    // The written text replaces the whole record, so the former file list is gone.
    EXPECT_EQ(on_clipboard(), (MemoryClipboardRecord{.text = c.written->first}));
    // Guarded as capture will see it: trimmed.
    EXPECT_TRUE(guarded(clipboard::content_hash(ClipboardKind::Text,
                                                text::trim_unicode_whitespace(c.written->first))));
  }
}

TEST_F(CopyPaste, CopyImageFileAndDragOut) {
  const auto image = insert_image(4, 4);
  const std::string path = core::fs::path_utf8(
      clipboard::origin_image_path(core().clipboard_images_dir.get(), image.content));
  ASSERT_TRUE(run(ops_copy_image_file_task(root(), image.id)));
  EXPECT_EQ(on_clipboard(), (MemoryClipboardRecord{.files = std::vector<std::string>{path}}));
  // The guard entry is made for a file list with this path, since that is what a capture would now
  // find, and not for the image.
  EXPECT_TRUE(guarded(clipboard::content_hash(ClipboardKind::Files, path)));

  const auto text = insert_text("text");
  EXPECT_EQ(run(ops_copy_image_file_task(root(), text.id)).error().full(),
            "selected item is not an image");

  const auto other = insert_text("other");
  // Empties the clipboard first, so that a write by the drag-out would show below.
  clipboard_->set({});
  auto payload = run(ops_drag_out_payload_task(root(), {text.id, other.id}, {}));
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(*payload, (MergePayload{MergePayload::Kind::Text, "other\ntext", {}}));
  EXPECT_EQ(on_clipboard(), MemoryClipboardRecord{});  // nothing written
}

TEST_F(CopyPaste, ReadNowStoresTheClipboardWithTheForegroundApplication) {
  host_->set_foreground_app(root::AppInfo{"/usr/bin/editor", "editor", "/usr/bin/editor"});
  host_->set_icon("/usr/bin/editor", "editor icon");
  // The blanks at both ends are there to be trimmed: the item is stored as "read now".
  clipboard_->set({.text = " read now "});
  auto first = run(ops_read_clipboard_now_task(root()));
  ASSERT_TRUE(first.has_value() && first->has_value()) << first.error().full();
  EXPECT_EQ((*first)->item.content, "read now");
  EXPECT_EQ((*first)->item.source_app_id, "/usr/bin/editor");
  EXPECT_FALSE((*first)->deduplicated);
  // The application is recorded as a capture records it: with its icon,
  // stored and cached by the registry.
  const std::string icon = clipboard::blake3_hex("editor icon") + ".png";
  EXPECT_EQ(query_text("SELECT icon_file FROM clipboard_apps WHERE id = '/usr/bin/editor'"), icon);
  const auto cached = root::apps_registry_lookup(core().apps_registry, "/usr/bin/editor");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->icon_file, icon);

  // The clipboard is unchanged, so the second read finds the stored item by its content and raises
  // its use count from 1 to 2.
  auto again = run(ops_read_clipboard_now_task(root()));
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_TRUE((*again)->deduplicated);
  EXPECT_EQ((*again)->item.use_count, 2);

  clipboard_->set({});
  // An empty clipboard gives a success without a value.
  EXPECT_EQ(run(ops_read_clipboard_now_task(root())), std::nullopt);
}

TEST_F(CopyPaste, ReadNowUsesTheCachedRowOfAKnownApplication) {
  const root::AppInfo editor{"/usr/bin/editor", "editor", "/usr/bin/editor"};
  host_->set_icon("/usr/bin/editor", "first icon");
  // Resolving once puts the application into the registry with its first name and icon.
  const db::ClipboardAppRow cached = root::resolve_capture_source_app(
      core().app_icons_dir.get(), core().apps_registry, *host_, editor);
  root::AppInfo renamed = editor;
  renamed.name = "renamed";
  host_->set_foreground_app(renamed);
  // Name and icon both change after the row was cached, so either would show if the application
  // were resolved afresh.
  host_->set_icon("/usr/bin/editor", "changed icon");
  clipboard_->set({.text = "known"});
  ASSERT_TRUE(run(ops_read_clipboard_now_task(root())));
  // The table receives the cached row, with the old name and the old icon file.
  EXPECT_EQ(query_text("SELECT name || ' ' || icon_file FROM clipboard_apps"),
            "editor " + *cached.icon_file);
}

}  // namespace
}  // namespace sv::core::ops
