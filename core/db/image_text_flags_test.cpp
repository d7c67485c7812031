/*
 * Checks the excerpt on plain strings, the extra row action on plain vectors, and the flags on a
 * database that holds one image for each of four states of recognition. Most excerpts are compared
 * with brackets around the highlighted bytes, so that text and range are judged together. The
 * fixture's flags helper builds the query and calls the synchronous function on its own
 * connection, without a pool.
 */
#include "core/db/image_text_flags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/item_writes.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using test_support::text_item;

// The excerpt with the highlighted bytes in brackets.
std::string marked(const std::optional<ImageTextExcerpt>& excerpt) {
  if (!excerpt) return "(none)";
  std::string text = excerpt->text;
  if (excerpt->highlight_end > excerpt->highlight_start) {
    // The closing bracket goes in first; inserting at the start first would shift the end by one.
    text.insert(excerpt->highlight_end, "]");
    text.insert(excerpt->highlight_start, "[");
  }
  return text;
}

std::string dots(std::size_t n) { return std::string(n, '.'); }

TEST(ImageTextExcerpt, KeepsTheMatchWithTenCharactersBeforeIt) {
  struct Case {
    const char* name;
    std::string text;
    std::string search;
    std::string expected;
  };
  // "needle" sits at 40, so its excerpt runs from 30 to 78: 10 dots, 6 letters, 32 dots. "end" at
  // 90 of 93 characters leaves the last 48, from 45 on. The Chinese text has 45 characters in 135
  // bytes, so a limit of 48 bytes would cut it.
  const Case cases[] = {
      {"short text, match inside", "Total:  42\n EUR", "42", "Total: [42] EUR"},
      {"case is ignored, own case kept", "Invoice NUMBER 7", "number", "Invoice [NUMBER] 7"},
      {"whole search before its words", "red apple, green apple", "green apple",
       "red apple, [green apple]"},
      {"else the first word that occurs", "only pears here", "apples pears", "only [pears] here"},
      {"no match: the start, no highlight", dots(100), "zzz", dots(48) + "…"},
      {"match in the middle", dots(40) + "needle" + dots(40), "NEEDLE",
       "…" + dots(10) + "[needle]" + dots(32) + "…"},
      {"match near the end: the last 48 characters", dots(90) + "end", "end",
       "…" + dots(45) + "[end]"},
      {"45 characters fit, however many bytes they take",
       "发票号码：一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥金额合计一百元整",
       "金额合计",
       "发票号码：一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥[金额合计]"
       "一百元整"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(marked(image_text_excerpt(c.text, c.search)), c.expected) << c.name;
  }
  EXPECT_EQ(image_text_excerpt(" \n\t ", "x"), std::nullopt);
}

TEST(ImageTextExcerpt, HighlightsAreByteRangesOfTheExcerpt) {
  // Counted in characters the match would be 6 to 11; ö, ß and Ä take two bytes each. Finding it
  // also needs lower-casing beyond ASCII.
  const auto excerpt = image_text_excerpt("Größe ÄRGER", "ärger");
  ASSERT_TRUE(excerpt.has_value());
  EXPECT_EQ(excerpt->text, "Größe ÄRGER");
  EXPECT_EQ(excerpt->highlight_start, 8u);  // "Größe " is 8 bytes
  EXPECT_EQ(excerpt->highlight_end, 14u);   // "ÄRGER" is 6 bytes
}

TEST(CopyImageTextAction, FollowsTheFirstSaveImage) {
  using A = ListItemAction;
  std::vector<A> actions{A::Paste, A::SaveImage, A::Copy, A::SaveImage};
  add_copy_image_text_action(actions);
  EXPECT_EQ(actions,
            (std::vector<A>{A::Paste, A::SaveImage, A::CopyImageText, A::Copy, A::SaveImage}));
  std::vector<A> without{A::Paste, A::Delete};
  add_copy_image_text_action(without);
  EXPECT_EQ(without, (std::vector<A>{A::Paste, A::Delete}));
}

class ImageTextFlagsOfRows : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test_support::migrated_item_connection(dir_ / "clipboard.db");
    for (const char* id : {"recognised", "empty", "failed", "none"}) {
      auto image = text_item(id, "", 0);
      image.kind = ClipboardKind::Image;
      image.content = std::string(id) + ".png";
      ASSERT_TRUE(db_insert_clipboard_item(*db_, image).has_value());
    }
    // "failed" carries the searched word without the status 'done', so a match there would reveal
    // that the status is not checked; "none" gets no row at all.
    db_->exec(
        "INSERT INTO image_texts (item_id, status, text, created_at, updated_at) VALUES"
        " ('recognised', 'done', 'Quarterly REPORT 2024', 't', 't'),"
        " ('empty', 'done', '', 't', 't'),"
        " ('failed', 'failed', 'report', 't', 't')");
  }

  ImageTextFlags flags(const char* id, std::optional<std::string> search,
                       ClipboardKind kind = ClipboardKind::Image, bool include = true) {
    // The kind goes in as an argument beside the query, so a case can pass Files for a row stored
    // as an image.
    ItemQuery query;
    query.search = std::move(search);
    query.include_image_text = include;
    auto result = db_image_text_flags(*db_, id, kind, query);
    EXPECT_TRUE(result.has_value()) << result.error().full();
    return result.value_or(ImageTextFlags{});
  }

  sv::testing::TempDir dir_;
  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(ImageTextFlagsOfRows, TellWhetherTheTextExistsAndMatched) {
  // "Quarterly " takes 10 bytes, so REPORT lies at 10 to 16 and its first two letters at 10 to 12;
  // "Quarterly" itself holds no "re".
  EXPECT_EQ(flags("recognised", "report"),
            (ImageTextFlags{true, true, ImageTextExcerpt{"Quarterly REPORT 2024", 10, 16}}));
  EXPECT_EQ(flags("recognised", "re"),  // through LIKE
            (ImageTextFlags{true, true, ImageTextExcerpt{"Quarterly REPORT 2024", 10, 12}}));
  // Text without a match still sets the first flag but brings no excerpt.
  EXPECT_EQ(flags("recognised", "summary"), (ImageTextFlags{true, false, std::nullopt}));
  EXPECT_EQ(flags("recognised", std::nullopt), (ImageTextFlags{true, false, std::nullopt}));
  EXPECT_EQ(flags("empty", "report"), (ImageTextFlags{false, false, std::nullopt}));
  EXPECT_EQ(flags("failed", "report"), (ImageTextFlags{false, false, std::nullopt}));
  EXPECT_EQ(flags("none", "report"), (ImageTextFlags{false, false, std::nullopt}));

  // Not asked for, or not an image: nothing is read.
  EXPECT_EQ(flags("recognised", "report", ClipboardKind::Image, false), ImageTextFlags{});
  EXPECT_EQ(flags("recognised", "report", ClipboardKind::Files), ImageTextFlags{});
}

TEST_F(ImageTextFlagsOfRows, AMissingRowIsAnError) {
  ItemQuery query;
  // Needed to reach the database: without it the call succeeds with empty flags, whatever the id.
  query.include_image_text = true;
  auto result = db_image_text_flags(*db_, "gone", ClipboardKind::Image, query);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().full(), "failed to read image text flags: clipboard item not found");
}

}  // namespace
}  // namespace sv::core::db
