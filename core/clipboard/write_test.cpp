/*
 * Checks what ends up on the clipboard when a stored item is written, and that the capture such a
 * write provokes is dropped. The first tests arm and consume the guard directly. The others write
 * through one in-memory backend, read that same backend back, ingest the snapshot and look up the
 * resulting hash in the guard the write armed. A matching lookup uses up its entry, so the order
 * of writes and lookups within a test matters.
 */
#include "core/clipboard/write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/ingest.h"
#include "core/clipboard/read_snapshot.h"
#include "testing/captured_log.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

using db::ClipboardKind;
using db::ClipboardSubKind;
using Clock = WritebackGuard::Clock;

TEST(WritebackGuard, AnEntryLivesTwoSecondsAndSuppressesOneCapture) {
  WritebackGuard guard;
  const Clock::time_point armed = Clock::now();
  writeback_guard_arm(guard, {"html", "plain"}, armed);
  // Armed after `armed` was read, so it has to outlive the lookups below, which are made as of two
  // seconds past `armed`, and still match at the end.
  writeback_guard_arm_one(guard, "late");
  // Either hash consumes the whole entry.
  EXPECT_TRUE(writeback_guard_consume(guard, "plain", armed + std::chrono::seconds(2)));
  // Both hashes belong to one entry, so the match on "plain" above has already removed "html",
  // although the two seconds are not over.
  EXPECT_FALSE(writeback_guard_consume(guard, "html", armed + std::chrono::seconds(2)));
  EXPECT_FALSE(writeback_guard_consume(guard, "other"));
  EXPECT_TRUE(writeback_guard_consume(guard, "late"));

  // The clock is read again after the arming, so the lifetime plus one nanosecond lies past the
  // end of the entry however quickly the test runs. Exactly two seconds still counts, as the first
  // lookup shows.
  writeback_guard_arm_one(guard, "expired");
  EXPECT_FALSE(writeback_guard_consume(
      guard, "expired", Clock::now() + kWritebackGuardTtl + std::chrono::nanoseconds(1)));
}

// Equal hashes are kept as separate entries. If the second arming merged into the first, the
// capture of the second write would be taken for a new copy.
TEST(WritebackGuard, TwoWritesOfOneContentSuppressTwoCaptures) {
  WritebackGuard guard;
  writeback_guard_arm_one(guard, "h");
  writeback_guard_arm_one(guard, "h");
  EXPECT_TRUE(writeback_guard_consume(guard, "h"));
  EXPECT_TRUE(writeback_guard_consume(guard, "h"));
  EXPECT_FALSE(writeback_guard_consume(guard, "h"));
}

// The hash covers the content and not the search text. A plain write of an HTML item puts other
// text on the clipboard than this hash stands for, so the write has to arm a hash for that text as
// well.
db::ClipboardItem text_item(std::string content, std::optional<ClipboardSubKind> sub_kind,
                            std::optional<std::string> search_text) {
  db::ClipboardItem item;
  item.kind = ClipboardKind::Text;
  item.sub_kind = sub_kind;
  // Has to come before the next line, which moves `content` away.
  item.content_hash = content_hash(ClipboardKind::Text, content);
  item.content = std::move(content);
  item.search_text = std::move(search_text);
  return item;
}

db::ClipboardItem files_item(std::string content) {
  db::ClipboardItem item;
  item.kind = ClipboardKind::Files;
  item.content_hash = content_hash(ClipboardKind::Files, content);
  item.content = std::move(content);
  return item;
}

// The write and the simulated capture share one backend and one guard, so a lookup succeeds only
// if the write armed exactly the hash that ingesting its own output yields.
class ClipboardWrite : public ::testing::Test {
 protected:
  // What the watcher does with the clipboard as it now stands: read it by the
  // default settings and ingest it. True when the guard drops that capture.
  bool capture_is_suppressed() {
    auto snapshot = read_clipboard_snapshot(backend_, settings::Capture{});
    EXPECT_TRUE(snapshot && *snapshot);
    auto record = ingest_snapshot(images_dir(), **snapshot, settings::Capture{}, true, false, {});
    EXPECT_TRUE(record && *record);
    // Consuming changes the guard: asking a second time after a single write gives false.
    return writeback_guard_consume(guard_, (*record)->content_hash);
  }

  Result<void> write(const db::ClipboardItem& item, bool plain) {
    return write_item_to_clipboard(item, plain, backend_, guard_, images_dir());
  }

  // Lies inside the temporary directory and is not created here, so an image item has no origin
  // file until a test writes one.
  std::filesystem::path images_dir() const { return temp_.path() / "clipboard-images"; }

  sv::testing::TempDir temp_;
  MemoryClipboardBackend backend_;
  WritebackGuard guard_;
};

TEST_F(ClipboardWrite, TextItemsByKindAndPlainFlag) {
  const auto html = text_item("<b>bold</b>", ClipboardSubKind::Html, "bold  \n");
  const auto rtf = text_item("{\\rtf1 r}", ClipboardSubKind::Rtf, "r");
  const auto url = text_item("https://example.com", ClipboardSubKind::Url, "https://example.com");
  const auto html_without_text = text_item("<i>x</i>", ClipboardSubKind::Html, std::nullopt);
  struct Case {
    db::ClipboardItem item;
    bool plain;
    MemoryClipboardRecord expected;
  };
  // The trailing "  \n" of the HTML item's search text tells the two modes apart: a rich write
  // keeps it, a plain write yields "bold". The last case has no search text and falls back to its
  // content, markup included.
  const Case cases[] = {
      {html, false, {.text = "bold  \n", .html = "<b>bold</b>"}},
      {html, true, {.text = "bold"}},
      {rtf, false, {.text = "r", .rtf = "{\\rtf1 r}"}},
      {rtf, true, {.text = "r"}},
      {url, false, {.text = "https://example.com"}},
      {url, true, {.text = "https://example.com"}},
      {html_without_text, true, {.text = "<i>x</i>"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write(c.item, c.plain).has_value()) << c.item.content;
    // The record is compared as a whole, so a format left over from the case before, such as HTML
    // after a plain write, fails the test.
    EXPECT_EQ(backend_.clipboard()->get(), c.expected) << c.item.content << " plain " << c.plain;
    // Also clears the entry for the next round. Both URL cases write the same text, and a leftover
    // entry from the first could hide a missing one in the second.
    EXPECT_TRUE(capture_is_suppressed()) << c.item.content << " plain " << c.plain;
  }
}

TEST_F(ClipboardWrite, RichTextComesBackUnderEitherForm) {
  // Whether the user captures HTML or plain text, the one write is dropped.
  const auto html = text_item("<b>bold</b>", ClipboardSubKind::Html, "bold");
  ASSERT_TRUE(write(html, false).has_value());
  // With HTML capture off, the same clipboard is ingested as the text "bold", whose hash is not
  // the stored one. The write must therefore have armed the text form next to the HTML form.
  settings::Capture text_only;
  text_only.html = false;
  auto snapshot = read_clipboard_snapshot(backend_, text_only);
  auto record = ingest_snapshot(images_dir(), **snapshot, text_only, true, false, {});
  EXPECT_TRUE(writeback_guard_consume(guard_, (*record)->content_hash));
}

TEST_F(ClipboardWrite, FileListsAsFilesOrAsText) {
  const auto files = files_item("/tmp/a.txt\n\n/tmp/b");
  ASSERT_TRUE(write(files, false).has_value());
  EXPECT_EQ(backend_.clipboard()->get(),
            (MemoryClipboardRecord{.files = std::vector<std::string>{"/tmp/a.txt", "/tmp/b"}}));
  // The stored hash is what the capture of the written list gives only when
  // the list had no blank line; the guard holds the stored hash.
  const auto clean = files_item("/tmp/a.txt\n/tmp/b");
  ASSERT_TRUE(write(clean, false).has_value());
  EXPECT_TRUE(capture_is_suppressed());

  // Only text is on the clipboard now, blank line included, so the armed hash has to match a
  // capture of text and not one of files.
  ASSERT_TRUE(write(files, true).has_value());
  EXPECT_EQ(backend_.clipboard()->get(), (MemoryClipboardRecord{.text = "/tmp/a.txt\n\n/tmp/b"}));
  EXPECT_TRUE(capture_is_suppressed());
}

TEST_F(ClipboardWrite, FileListWithoutPathsFailsBeforeArming) {
  // The content is not empty, but each of its lines is, so no path remains. Had the guard been
  // armed before the failure, a later copy with that hash would be swallowed.
  const auto blank = files_item("\n\n");
  auto written = write(blank, false);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().full(), "no files to write");
  EXPECT_FALSE(writeback_guard_consume(guard_, blank.content_hash));
}

TEST_F(ClipboardWrite, ImagesFromTheirOriginFile) {
  QImage pixels(3, 2, QImage::Format_RGBA8888);
  pixels.fill(Qt::red);
  const std::string png = *encode_png(pixels);
  db::ClipboardItem image;
  image.kind = ClipboardKind::Image;
  // An image item's content is the file name derived from the PNG bytes, and its hash is taken
  // over that name. Capturing the same bytes again therefore leads to the same hash.
  image.content = image_file_name(png);
  image.content_hash = content_hash(ClipboardKind::Image, image.content);

  sv::testing::CapturedLog log;
  // No origin file has been written yet, so this write has to fail with one error in the log and
  // nothing armed.
  auto missing = write(image, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(log.messages(log::Level::Error).size(), 1u);
  EXPECT_FALSE(writeback_guard_consume(guard_, image.content_hash));

  ASSERT_TRUE(write_image_file(origin_image_path(images_dir(), image.content), png).has_value());
  // The plain flag makes no difference for images: both rounds put the same PNG on the clipboard,
  // and each arms an entry that its own capture uses up.
  for (const bool plain : {false, true}) {
    ASSERT_TRUE(write(image, plain).has_value());
    EXPECT_EQ(backend_.clipboard()->get(), (MemoryClipboardRecord{.png = png}));
    EXPECT_TRUE(capture_is_suppressed());
  }
}

// An origin file replaced by something that is no image file costs that one
// paste, with one line in the log, and leaves the clipboard alone.
TEST_F(ClipboardWrite, AnOriginThatIsNoFileFailsThePasteAtOnce) {
  db::ClipboardItem image;
  image.kind = ClipboardKind::Image;
  image.content = std::string(64, 'e') + ".png";
  image.content_hash = content_hash(ClipboardKind::Image, image.content);
  const auto origin = origin_image_path(images_dir(), image.content);
  for (const auto kind : sv::testing::kHostileFiles) {
    // The size passed is one byte above kMaxImageFileBytes, the smallest that exceeds the limit.
    sv::testing::plant_hostile_file(origin, kind, kMaxImageFileBytes + 1);
    // A new log for each kind, so that the count of one below covers this write alone.
    sv::testing::CapturedLog log;
    ASSERT_FALSE(write(image, false).has_value()) << sv::testing::hostile_file_name(kind);
    EXPECT_EQ(log.messages(log::Level::Error).size(), 1u);
    EXPECT_FALSE(writeback_guard_consume(guard_, image.content_hash));
    // No write in this test succeeds, so the clipboard must still equal an untouched record after
    // every kind.
    EXPECT_EQ(backend_.clipboard()->get(), MemoryClipboardRecord{});
  }
}

}  // namespace
}  // namespace sv::core::clipboard
