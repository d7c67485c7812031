/*
 * Checks the links, paths and file names given out for stored items, with a running core and real
 * image files. The helpers link and path insist on success and return the bare answer; tests that
 * expect an error call the task through run instead.
 */
#include "core/ops/links.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/clipboard/image_files.h"
#include "core/fs/path_text.h"
#include "core/root/root_test_support.h"
#include "testing/scoped_env.h"

namespace sv::core::ops {
namespace {

using db::ClipboardSubKind;

class Links : public root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed task
  // also returns nullopt, but by then the test is already marked as failed.
  std::optional<std::string> link(const db::ClipboardItem& item, bool email) {
    auto answer = run(ops_open_link_task(root(), item.id, email));
    EXPECT_TRUE(answer.has_value()) << answer.error().full();
    return answer ? *answer : std::nullopt;
  }
  std::optional<std::string> path(const db::ClipboardItem& item) {
    auto answer = run(ops_image_file_path_task(root(), item.id));
    EXPECT_TRUE(answer.has_value()) << answer.error().full();
    return answer ? *answer : std::nullopt;
  }
};

// One item is reused for the inserts and gets a new id each time; fields not set again carry over
// from the step before.
TEST_F(Links, TheLinkOfAnItem) {
  db::ClipboardItem stored;
  stored.id = "www";
  stored.content = "  www.example.com \n";
  EXPECT_EQ(link(insert(stored), false), "https://www.example.com");
  stored.id = "upper";
  stored.content = "WWW.EXAMPLE.COM";
  EXPECT_EQ(link(insert(stored), false), "WWW.EXAMPLE.COM");
  stored.id = "blank";
  stored.content = " ";
  EXPECT_EQ(link(insert(stored), false), std::nullopt);
  stored.id = "html";
  // The markup contains an address, but the item has no search text, and the markup must not be
  // used in its place.
  stored.content = "<a href='x'>www.example.com</a>";
  stored.sub_kind = ClipboardSubKind::Html;
  EXPECT_EQ(link(insert(stored), false), std::nullopt);  // no search text
  EXPECT_EQ(run(ops_open_link_task(root(), "gone", false)).error().full(),
            "clipboard item not found: gone");
}

TEST_F(Links, MailtoLinksAreEncodedSoTheAddressStaysOneRecipient) {
  EXPECT_EQ(link(insert_text(" someone@example.com "), true), "mailto:someone@example.com");
  // "?", "=" and "&" would start and separate header fields in a mailto link, so they must appear
  // as %3F, %3D and %26; the "@" signs stay.
  EXPECT_EQ(mailto_link("a+b@x.com?cc=evil@y.com&body=hi"),
            "mailto:a%2Bb@x.com%3Fcc%3Devil@y.com%26body%3Dhi");
  // Non-ASCII characters are encoded byte by byte from their UTF-8 form, three escapes for each
  // one here.
  EXPECT_EQ(mailto_link("名@例子.cn"), "mailto:%E5%90%8D@%E4%BE%8B%E5%AD%90.cn");
}

TEST_F(Links, ThePathOfAnItemByKind) {
  const auto image = insert_image(2, 2);
  EXPECT_EQ(path(image), core::fs::path_utf8(clipboard::origin_image_path(
                             core().clipboard_images_dir.get(), image.content)));
  // The empty first entry must be skipped, and only one path is answered although two remain.
  EXPECT_EQ(path(insert_files({"", "/tmp/second", "/tmp/third"})), "/tmp/second");
  EXPECT_EQ(path(insert_text(" /tmp/a path ")), "/tmp/a path");

  // Removes the file but leaves the item in the database, so both tasks find the item and must
  // fail on the missing file with the same message.
  std::filesystem::remove(
      clipboard::origin_image_path(core().clipboard_images_dir.get(), image.content));
  EXPECT_EQ(run(ops_image_file_path_task(root(), image.id)).error().full(),
            "image file does not exist");
  EXPECT_EQ(run(ops_save_image_task(root(), image.id)).error().full(), "image file does not exist");
}

TEST_F(Links, SavingAnImageSuggestsANameFromItsLocalCreationTime) {
  // In POSIX zone strings the sign counts westwards, so "CST-8" lies eight hours ahead of UTC.
  // 22:04:09 on 5 March becomes 06:04:09 on 6 March, which shows that the date shifts along with
  // the time.
  const sv::testing::ScopedTimeZone zone("CST-8");
  EXPECT_EQ(suggested_image_file_name(*time::parse_rfc3339("2024-03-05T22:04:09Z")),
            "Skelvoran-image-20240306-060409.png");
  const auto image = insert_image(2, 2);
  auto saved = run(ops_save_image_task(root(), image.id));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->path,
            clipboard::origin_image_path(core().clipboard_images_dir.get(), image.content));
  // Both names are formed under the same zone, so the comparison holds whatever the moment of
  // insertion.
  EXPECT_EQ(saved->suggested_name, suggested_image_file_name(image.created_at));
}

}  // namespace
}  // namespace sv::core::ops
