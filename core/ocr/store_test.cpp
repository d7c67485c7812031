/*
 * Checks how a recognition outcome becomes a row of image_texts, and how those rows decide which
 * image is recognised next. The OcrResultRow tests need no database: they pass an Outcome to
 * ocr_result_row and look at the text, the stored lines and the size limit. The OcrStore tests
 * insert items through the running core, write outcomes over a connection of their own, then read
 * the effect back through the queue, the counts or plain SQL. Most of them depend on the order of
 * writes, since attempts add up from one write to the next.
 */
#include "core/ocr/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ocr/service.h"
#include "core/root/root_test_support.h"
#include "core/text/utf8.h"

namespace sv::core::ocr {
namespace {

const Quad kStoredBox{{{1, 2}, {3, 2}, {3, 4}, {1, 4}}};

// The shared box is enough here because the tests look at texts and line counts, not at positions.
Outcome done(std::vector<std::string> texts) {
  Outcome outcome{Outcome::Kind::Done, {}, "en-US", {}};
  for (auto& text : texts) outcome.lines.push_back({std::move(text), kStoredBox});
  return outcome;
}
const Outcome kFailed{Outcome::Kind::Failed, {}, {}, "engine said no"};
const Outcome kSkipped{Outcome::Kind::Skipped, {}, {}, "blank"};

TEST(OcrResultRow, KeepsLinesUnderTheCharacterBudget) {
  const ResultRow two = ocr_result_row(done({"ab", "cd"}));
  EXPECT_EQ(two.status, "done");
  EXPECT_EQ(two.text, "ab\ncd");
  EXPECT_EQ(two.language, "en-US");
  EXPECT_EQ(parse_text_lines_json(*two.lines)->size(), 2u);

  // 7 lines of 10,000 characters (two bytes each): the seventh starts past
  // the budget and the sixth is cut.
  const std::string ten_thousand = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "\xc3\xa9";
    return s;
  }();
  // Six whole lines and the six separators after them take 60,006 characters, which leaves 65,536
  // - 60,006 = 5,530 for the seventh. Two-byte characters show that the limit counts scalar values
  // and not bytes.
  const ResultRow big = ocr_result_row(done(std::vector<std::string>(7, ten_thousand)));
  EXPECT_EQ(text::count_scalars(big.text), kImageTextBudget);
  auto lines = parse_text_lines_json(*big.lines);
  ASSERT_EQ(lines->size(), 7u);
  EXPECT_EQ(text::count_scalars(lines->at(6).text), 65536u - 6 * 10000 - 6);

  const ResultRow none = ocr_result_row(done({}));
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.lines, "[]");

  // A failed or skipped outcome gives an empty text and no lines or language; its message does not
  // reach the row.
  EXPECT_EQ(ocr_result_row(kFailed), (ResultRow{"failed", "", std::nullopt, std::nullopt}));
  EXPECT_EQ(ocr_result_row(kSkipped), (ResultRow{"skipped", "", std::nullopt, std::nullopt}));
}

TEST(OcrResultRow, DropsALineThatStartsAtTheLimit) {
  // 65,535 characters plus one separator make 65,536, so "b" would start with no room left.
  // Neither the separator nor the later lines are kept.
  const ResultRow row = ocr_result_row(done({std::string(65535, 'a'), "b", "c"}));
  EXPECT_EQ(row.text.size(), 65535u);  // the separator alone would fill the budget
  EXPECT_EQ(parse_text_lines_json(*row.lines)->size(), 1u);
}

class OcrStore : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    auto db = open_ocr_connection(paths_);
    ASSERT_TRUE(db) << db.error().full();
    db_ = std::move(*db);
  }
  // Answers whether a row was written. A database error fails the test and also reads as false, so
  // the expectation that follows fails with it.
  bool write(const db::ClipboardItem& item, const Outcome& outcome) {
    auto wrote = ocr_store_result(*db_, ocr_result_row(outcome), item.id, item.content_hash);
    EXPECT_TRUE(wrote) << wrote.error().full();
    return wrote.value_or(false);
  }
  // Reads as status/attempts/text. A NULL in one column would make the whole || chain NULL, so
  // this relies on failed and skipped rows storing an empty text.
  std::string row_of(const db::ClipboardItem& item) {
    return query_text(
        "SELECT status || '/' || attempts || '/' || text FROM image_texts WHERE "
        "item_id = '" +
        item.id + "'");
  }
  // An error and an empty queue both come back as nullopt; the expectation inside is what tells
  // them apart.
  std::optional<std::string> next() {
    auto job = ocr_next_job(*db_);
    EXPECT_TRUE(job);
    return job && *job ? std::optional((*job)->item_id) : std::nullopt;
  }
  OcrCounts counts() { return *ocr_counts(*db_); }

  std::unique_ptr<SQLite::Database> db_;
};

TEST_F(OcrStore, TheQueueGivesTheNewestPendingImage) {
  EXPECT_EQ(counts(), OcrCounts{});
  EXPECT_EQ(next(), std::nullopt);
  const auto older = insert_image(2, 2);
  insert_text("not an image");
  const auto newer = insert_image(3, 3);
  EXPECT_EQ(next(), newer.id);
  EXPECT_TRUE(*ocr_has_pending_work(*db_));
  EXPECT_TRUE(write(newer, done({"x"})));
  EXPECT_EQ(next(), older.id);
  EXPECT_TRUE(write(older, kSkipped));
  EXPECT_EQ(next(), std::nullopt);
  EXPECT_FALSE(*ocr_has_pending_work(*db_));
  // The first number is 2 although three items were inserted: the text item is not counted.
  EXPECT_EQ(counts(), (OcrCounts{2, 1, 1, 1, 0}));
}

TEST_F(OcrStore, ThreeFailuresGiveAnImageUpAndAFailureNeverReplacesADoneResult) {
  const auto failing = insert_image(2, 2);
  const auto recognised = insert_image(3, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(write(failing, kFailed));
  EXPECT_EQ(row_of(failing), "failed/3/");
  EXPECT_TRUE(write(failing, kFailed));
  EXPECT_EQ(row_of(failing), "failed/3/");  // capped

  EXPECT_TRUE(write(recognised, done({"Exit 13", "ahead"})));
  // The failure raises attempts from 1 to 2 but leaves status, text and lines of the earlier
  // result as they were.
  EXPECT_TRUE(write(recognised, kFailed));
  EXPECT_EQ(row_of(recognised), "done/2/Exit 13\nahead");
  EXPECT_NE(query_text("SELECT lines FROM image_texts WHERE item_id = '" + recognised.id + "'"),
            "");
  EXPECT_EQ(next(), std::nullopt);
  EXPECT_EQ(counts(), (OcrCounts{2, 1, 1, 1, 0}));

  // The trigram index follows the rows.
  const std::string match =
      "SELECT count(*) FROM image_texts_fts WHERE image_texts_fts MATCH '\"xit 13\"'";
  // The pattern starts in the middle of "Exit", so it matches as a substring and not as a word.
  // The inner quotes keep "xit 13" one phrase, with its space.
  EXPECT_EQ(query_text(match), "1");
  EXPECT_TRUE(write(recognised, kSkipped));  // a skip does replace it
  EXPECT_EQ(row_of(recognised), "skipped/3/");
  EXPECT_EQ(query_text(match), "0");
}

TEST_F(OcrStore, NothingIsWrittenForAnItemThatIsGoneOrChanged) {
  const auto image = insert_image(2, 2);
  // Three refusals that answer false and are not errors: a changed hash, an unknown id, and a text
  // item whose id and hash are both right.
  EXPECT_FALSE(*ocr_store_result(*db_, ocr_result_row(done({"x"})), image.id, "other-hash"));
  EXPECT_FALSE(*ocr_store_result(*db_, ocr_result_row(done({"x"})), "no-such-id", "h"));
  const auto text = insert_text("words");
  EXPECT_FALSE(*ocr_store_result(*db_, ocr_result_row(done({"x"})), text.id, text.content_hash));
  EXPECT_EQ(query_text("SELECT count(*) FROM image_texts"), "0");
  EXPECT_EQ(next(), image.id);
}

TEST_F(OcrStore, TheRequestedQueryRetriesDoneRowsWithoutLines) {
  const auto image = insert_image(2, 2);
  const auto requested = [&] { return (*ocr_requested_job(*db_, image.id)).has_value(); };
  EXPECT_TRUE(requested());
  EXPECT_TRUE(write(image, done({"x"})));
  EXPECT_FALSE(requested());
  // Makes a done row without lines. With one attempt used it can be requested again, while the
  // queue still passes over it; at three attempts the request is refused too.
  execute("UPDATE image_texts SET lines = NULL");
  EXPECT_TRUE(requested());
  EXPECT_EQ(next(), std::nullopt);  // done for the queue
  execute("UPDATE image_texts SET attempts = 3");
  EXPECT_FALSE(requested());
  EXPECT_FALSE((*ocr_requested_job(*db_, insert_text("t").id)).has_value());
}

TEST_F(OcrStore, ClearingMakesEveryImagePendingAgain) {
  const auto image = insert_image(2, 2);
  EXPECT_TRUE(write(image, done({"abc"})));
  ASSERT_TRUE(ocr_clear_all(*db_));
  EXPECT_EQ(next(), image.id);
  // Clearing has to empty the search index along with the rows, or the old text would still be
  // found.
  EXPECT_EQ(query_text("SELECT count(*) FROM image_texts_fts WHERE image_texts_fts MATCH 'abc'"),
            "0");
}

}  // namespace
}  // namespace sv::core::ocr
