/*
 * These tests run the item queries against a real migrated SQLite file and compare the answers
 * with lists worked out by hand or by a second SQL statement. Small tests insert a few items
 * through the write side and pass each query through one helper that also holds the count and the
 * references against the page. Two larger fixtures fill the table with 10100 generated rows, more
 * than the search window holds, so that a page may have to look beyond it. A statement trace on
 * the connection shows which way an answer was found when the answer alone cannot tell. The last
 * test asks the coroutine forms through a connection pool.
 */
#include "core/db/item_queries.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/db/db_test_support.h"
#include "core/db/item_writes.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace sv::core::db {
namespace {

using settings::SortOrder;
using test_support::text_item;

// Takes its time from text_item, so a time compared with an item seeded at the same number is
// exactly that item's creation time.
time::UtcTime minute(int n) { return text_item("x", "x", n).created_at; }

// Gives each test its own database file with the groups and applications that items can refer to.
// The helpers report a failed query as a test failure and then go on with an empty result, so a
// test never reads the value of a failed one.
class ItemQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test_support::migrated_item_connection(dir_ / "clipboard.db");
    // Items refer to these rows by id. Application a1 has an icon file and a2 has none, so both
    // forms of the joined columns can occur. The times are plain filler, as these tests read no
    // times of groups or applications.
    db_->exec(
        "INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES"
        " ('g1', 'Work', 'i-lets-icons:folder', 't', 't'),"
        " ('g2', 'Home', 'i-lets-icons:folder', 't', 't');"
        "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) VALUES"
        " ('a1', 'Editor', 'e.png', 'linux', 't', 't'),"
        " ('a2', 'Viewer', NULL, 'linux', 't', 't');");
  }

  // A failed ASSERT leaves only this helper, not the test that called it. The test goes on without
  // the item, and its later comparisons fail as well.
  void insert(const ClipboardItem& item) {
    auto inserted = db_insert_clipboard_item(*db_, item);
    ASSERT_TRUE(inserted.has_value()) << inserted.error().full();
  }

  std::vector<ClipboardItem> page(const ItemQuery& query) {
    auto rows = db_query_items_page(*db_, query, prepare_item_search(query.search));
    EXPECT_TRUE(rows.has_value()) << rows.error().full();
    return rows.value_or(std::vector<ClipboardItem>{});
  }

  // The ids of the whole list in list order; the count and the references
  // must agree with it.
  std::vector<std::string> listed(ItemQuery query) {
    // The query's own limit starts at 0, so the helper sets one well above the handful of items
    // these tests insert. The offset must stay 0 in the caller's query: the count ignores paging,
    // and a list that skips items would no longer have the counted length.
    query.limit = 1000;
    std::vector<std::string> ids;
    for (const ClipboardItem& item : page(query)) ids.push_back(item.id);

    auto count = db_count_items_filtered(*db_, query, prepare_item_search(query.search));
    EXPECT_TRUE(count.has_value()) << count.error().full();
    // A failed count becomes -1, which no list length equals, so it cannot pass for the count of
    // an empty list.
    EXPECT_EQ(count.value_or(-1), static_cast<std::int64_t>(ids.size()));
    auto refs = db_list_item_refs(*db_, query);
    EXPECT_TRUE(refs.has_value()) << refs.error().full();
    std::vector<std::string> ref_ids;
    for (const ClipboardItemRef& ref : refs.value_or(std::vector<ClipboardItemRef>{})) {
      ref_ids.push_back(ref.id);
    }
    // The comparison is of ordered lists, so the references must come in the same order as the
    // page and not merely name the same items.
    EXPECT_EQ(ref_ids, ids);
    return ids;
  }

  // Sorts by creation time, so the expected ids run from the highest minute number given to
  // text_item down to the lowest, whatever the update times are.
  std::vector<std::string> searched(std::string text, bool include_image_text = false) {
    ItemQuery query;
    query.search = std::move(text);
    query.include_image_text = include_image_text;
    query.sort = SortOrder::CreatedAtDesc;
    return listed(query);
  }

  sv::testing::TempDir dir_;
  std::unique_ptr<SQLite::Database> db_;
};

using Ids = std::vector<std::string>;

// Seven items at minutes 0 to 6, each with a different mix of fields, are listed through one
// changed query per case. Apart from the pinned t2, the expected lists run from the latest minute
// to the earliest, so t3 at minute 6 comes before f3 at minute 5.
TEST_F(ItemQueries, EachFilterAndCategoryKeepsItsItems) {
  auto t1 = text_item("t1", "https://example.com", 0);
  t1.source_app_id = "a1";
  t1.sub_kind = ClipboardSubKind::Url;
  t1.group_id = "g1";
  t1.is_favorite = true;
  auto t2 = text_item("t2", "plain words", 1);
  // Pinned at minute 1, so t2 would be last but one by time. Standing first in the unfiltered list
  // shows that pinning goes before the sort.
  t2.is_pinned = true;
  auto i1 = text_item("i1", "", 2);
  i1.kind = ClipboardKind::Image;
  i1.content = "0a1b.png";
  i1.source_app_id = "a2";
  // The three file lists mark the edges of the image category. One path with an upper-case
  // extension passes, two image paths joined by a line break do not, and one path to a text file
  // does not.
  auto f1 = text_item("f1", "/home/u/Picture.JPG", 3);
  f1.kind = ClipboardKind::Files;
  auto f2 = text_item("f2", "/home/u/a.png\n/home/u/b.png", 4);
  f2.kind = ClipboardKind::Files;
  auto f3 = text_item("f3", "/home/u/notes.txt", 5);
  f3.kind = ClipboardKind::Files;
  auto t3 = text_item("t3", "someone@example.com", 6);
  t3.sub_kind = ClipboardSubKind::Email;
  t3.source_app_id = "a2";
  t3.group_id = "g2";
  for (const auto& item : {t1, t2, i1, f1, f2, f3, t3}) insert(item);

  // A case changes a default query through `set` and names the ids expected in list order. The
  // name is printed when the comparison fails, since all cases share one EXPECT.
  struct Case {
    const char* name;
    std::function<void(ItemQuery&)> set;
    Ids expected;
  };
  const Case cases[] = {
      {"all: pinned first, then newest update",
       [](ItemQuery&) {},
       {"t2", "t3", "f3", "f2", "f1", "i1", "t1"}},
      {"text", [](ItemQuery& q) { q.category = ItemCategory::Text; }, {"t2", "t3", "t1"}},
      {"image takes a single image path in any case",
       [](ItemQuery& q) { q.category = ItemCategory::Image; },
       {"f1", "i1"}},
      {"files", [](ItemQuery& q) { q.category = ItemCategory::Files; }, {"f3", "f2", "f1"}},
      {"favorites whatever the favourite flag says",
       [](ItemQuery& q) {
         // The two settings contradict each other on purpose. If the flag were applied next to the
         // category, no item could pass both and the list would be empty instead of holding t1.
         q.category = ItemCategory::Favorites;
         q.favorite = false;
       },
       {"t1"}},
      {"kind",
       [](ItemQuery& q) {
         q.category = ItemCategory::Kind;
         q.kind = ClipboardKind::Image;
       },
       {"i1"}},
      {"kind without a kind lists everything",
       [](ItemQuery& q) { q.category = ItemCategory::Kind; },
       {"t2", "t3", "f3", "f2", "f1", "i1", "t1"}},
      {"group", [](ItemQuery& q) { q.group_id = "g2"; }, {"t3"}},
      {"not favourite",
       [](ItemQuery& q) { q.favorite = false; },
       {"t2", "t3", "f3", "f2", "f1", "i1"}},
      {"pinned", [](ItemQuery& q) { q.pinned = true; }, {"t2"}},
      {"not pinned", [](ItemQuery& q) { q.pinned = false; }, {"t3", "f3", "f2", "f1", "i1", "t1"}},
      {"one application", [](ItemQuery& q) { q.source_app_ids = {"a2"}; }, {"t3", "i1"}},
      {"applications never list items without one",
       [](ItemQuery& q) {
         // The id "none" belongs to no item and must not be taken to mean items without an
         // application. t2 and the three file lists have no application and stay out.
         q.source_app_ids = {"a1", "a2", "none"};
       },
       {"t3", "i1", "t1"}},
      {"sub-kinds never list items without one",
       [](ItemQuery& q) {
         q.sub_kinds = {ClipboardSubKind::Url, ClipboardSubKind::Email};
       },
       {"t3", "t1"}},
      {"created at or after", [](ItemQuery& q) { q.since = minute(4); }, {"t3", "f3", "f2"}},
      {"filters combine",
       [](ItemQuery& q) {
         // Each filter removes something the others leave. The text category gives t2, t3 and t1,
         // the applications drop t2, and the flag drops the favourite t1, which leaves t3.
         q.category = ItemCategory::Text;
         q.source_app_ids = {"a1", "a2"};
         q.favorite = false;
       },
       {"t3"}},
  };
  for (const Case& c : cases) {
    ItemQuery query;
    c.set(query);
    EXPECT_EQ(listed(query), c.expected) << c.name;
  }
}

TEST_F(ItemQueries, EachSortKeepsPinnedItemsFirstByTheirManualOrder) {
  // The unpinned items have opposite creation and update orders: a, b and c are created at 2, 3
  // and 4 but updated at 10, 5 and 2. So the two time sorts must give reversed lists. With uses of
  // 1, 3 and 3, b and c tie and the creation time puts c first. The pinned two have the lowest
  // times and would come last without their pins.
  struct Seed {
    const char* id;
    int created;
    int updated;
    std::int64_t uses;
    bool pinned;
  };
  // Pinned items get pin orders 1 and 2 in the order they are inserted.
  const Seed seeds[] = {{"p1", 0, 0, 1, true},
                        {"p2", 1, 1, 1, true},
                        {"a", 2, 10, 1, false},
                        {"b", 3, 5, 3, false},
                        {"c", 4, 2, 3, false}};
  for (const Seed& seed : seeds) {
    auto item = text_item(seed.id, seed.id, seed.created);
    item.updated_at = minute(seed.updated);
    item.use_count = seed.uses;
    item.is_pinned = seed.pinned;
    insert(item);
  }
  const std::pair<SortOrder, Ids> cases[] = {
      {SortOrder::CreatedAtDesc, {"p2", "p1", "c", "b", "a"}},
      {SortOrder::UpdatedAtDesc, {"p2", "p1", "a", "b", "c"}},
      {SortOrder::UseCountDesc, {"p2", "p1", "c", "b", "a"}},  // equal uses: newest first
  };
  for (const auto& [sort, expected] : cases) {
    ItemQuery query;
    query.sort = sort;
    EXPECT_EQ(listed(query), expected) << static_cast<int>(sort);
  }
}

// Newest first would put "newer" in front, so the expected "older", "newer" can come only from the
// manual order. The same two items are then listed without a favourites filter to show that the
// manual order is used for favourites lists alone.
TEST_F(ItemQueries, FavouritesAreListedByTheirManualOrder) {
  auto older = text_item("older", "older", 0);
  older.is_favorite = true;  // favourite order 1
  auto newer = text_item("newer", "newer", 1);
  newer.is_favorite = true;  // favourite order 2
  insert(newer);
  insert(older);
  insert(text_item("plain", "plain", 2));

  ItemQuery favorites;
  favorites.category = ItemCategory::Favorites;
  EXPECT_EQ(listed(favorites), (Ids{"older", "newer"}));
  // Here the category stays All and just the flag is set. The flag must bring the manual order
  // with it, as the category does.
  ItemQuery flagged;
  flagged.favorite = true;
  EXPECT_EQ(listed(flagged), (Ids{"older", "newer"}));
  EXPECT_EQ(listed(ItemQuery{}), (Ids{"plain", "newer", "older"}));  // time order otherwise
}

// Words of three or more characters can be looked up in the trigram index, while a search with a
// shorter word compares its whole text by LIKE. The inputs alternate between the two ways so that
// both are held to the same rules on case, on places inside a word and on quotes.
TEST_F(ItemQueries, SearchesLatinTextByTrigramsOrLike) {
  insert(text_item("world", "Hello world", 0));
  insert(text_item("help", "help wanted", 1));
  // Pairs with "digits": if % acted as a wildcard, the search "0%" would find "1000 times" as well
  // as "100% sure".
  insert(text_item("percent", "100% sure", 2));
  insert(text_item("digits", "1000 times", 3));
  // Pairs with "letters": if _ stood for any character, the search "e_c" would also find the "exc"
  // in "snakexcase".
  insert(text_item("underscore", "snake_case", 4));
  insert(text_item("letters", "snakexcase", 5));
  insert(text_item("quoted", "she said \"hi\" twice", 6));
  auto noted = text_item("noted", "unrelated", 7);
  // The content shares nothing with the note, so a hit can come only from the note. "meeting" is
  // long enough for the index and "mi" is not, so notes are tried in both ways.
  noted.note = "meeting minutes";
  insert(noted);

  EXPECT_EQ(searched("HEL"), (Ids{"help", "world"}));  // any case
  EXPECT_EQ(searched("orld"), (Ids{"world"}));         // inside a word
  EXPECT_EQ(searched("hello wor"), (Ids{"world"}));    // every word
  EXPECT_EQ(searched("lo wo"), (Ids{"world"}));        // LIKE keeps the blank
  EXPECT_EQ(searched("he"), (Ids{"quoted", "help", "world"}));
  EXPECT_EQ(searched("0%"), (Ids{"percent"}));          // % matches itself
  EXPECT_EQ(searched("e_c"), (Ids{"underscore"}));      // _ matches itself
  EXPECT_EQ(searched("said \"hi\""), (Ids{"quoted"}));  // quotes inside a term
  EXPECT_EQ(searched("\"\"\""), Ids{});                 // never a syntax error
  EXPECT_EQ(searched("meeting"), (Ids{"noted"}));       // notes are searched
  EXPECT_EQ(searched("mi"), (Ids{"noted"}));
  // A search of blanks does not filter, so the whole list comes back, from minute 7 down to minute
  // 0.
  EXPECT_EQ(searched("   "), (Ids{"noted", "quoted", "letters", "underscore", "digits", "percent",
                                  "help", "world"}));
}

// Lengths count in characters, not bytes: "剪贴板" is three characters and long enough for a trigram,
// while "中文" is two characters and falls to LIKE although it takes six bytes in UTF-8.
TEST_F(ItemQueries, SearchesChineseTextByTrigramsOrLike) {
  insert(text_item("manager", "我喜欢这个剪贴板管理器", 0));
  insert(text_item("scissors", "剪刀和纸", 1));
  insert(text_item("input", "中文输入法", 2));
  insert(text_item("mixed", "复制 clipboard 内容", 3));

  EXPECT_EQ(searched("剪贴板"), (Ids{"manager"}));
  EXPECT_EQ(searched("贴板管理"), (Ids{"manager"}));
  EXPECT_EQ(searched("剪"), (Ids{"scissors", "manager"}));
  EXPECT_EQ(searched("中文"), (Ids{"input"}));
  // The two words come in the other order than in the text and overlap there, sharing the
  // character "输". Each word needs only to occur somewhere in the item.
  EXPECT_EQ(searched("输入法 中文输"), (Ids{"input"}));
  EXPECT_EQ(searched("复制 clip"), (Ids{"mixed"}));  // "复制" is short: LIKE on the whole text
  // Both words occur in "mixed", but LIKE compares the typed text as a whole, and "clipboard"
  // stands between them in the item.
  EXPECT_EQ(searched("复制 内容"), Ids{});
  // One word is in "manager" and the other in "scissors". All words must be found in the same
  // item, so the list is empty.
  EXPECT_EQ(searched("管理器 剪刀"), Ids{});
}

// The short word "ab" rules out the trigram index, and the text is too long for a LIKE pattern,
// which SQLite refuses with an error beyond its limit. The search must still ignore case, as the
// item is in capitals. It must also compare the whole run of letters, or "ab xxx end" would match
// too.
TEST_F(ItemQueries, SearchTextsBeyondTheLikeLimitStillMatch) {
  const std::string long_text = "ab " + std::string(kMaxLikePatternBytes, 'x') + " end";
  insert(text_item("long", "ZZ AB " + std::string(kMaxLikePatternBytes, 'X') + " END", 0));
  insert(text_item("other", "ab xxx end", 1));
  EXPECT_EQ(searched(long_text), (Ids{"long"}));

  // At the limit itself LIKE is still used and SQLite accepts the pattern.
  const std::string at_limit = "ab " + std::string(kMaxLikePatternBytes - 5, 'x');
  // The text has 3 + (N - 5) = N - 2 bytes for a limit of N, and a % on each side brings the
  // pattern to exactly N. The ASSERT makes sure that the search below really goes through LIKE and
  // not through the way for longer texts.
  ASSERT_EQ(prepare_item_search(at_limit).kind, ItemSearch::Kind::Like);
  EXPECT_EQ(searched(at_limit), (Ids{"long"}));
}

TEST_F(ItemQueries, RecognisedImageTextIsSearchedWhenAsked) {
  auto done = text_item("done", "", 0);
  done.kind = ClipboardKind::Image;
  done.content = "done.png";
  auto failed = text_item("failed", "", 1);
  failed.kind = ClipboardKind::Image;
  failed.content = "failed.png";
  insert(done);
  insert(failed);
  insert(text_item("text", "Invoice draft", 2));
  // The failed row holds exactly the searched word. Its absence from the lists below shows that
  // the status is checked as well as the text. The rows are written by SQL, since the item insert
  // above gives images no recognised text.
  db_->exec(
      "INSERT INTO image_texts (item_id, status, text, created_at, updated_at) VALUES"
      " ('done', 'done', 'INVOICE 2024 total 发票金额', 't', 't'),"
      " ('failed', 'failed', 'invoice', 't', 't')");

  // Without the flag only the text item is found, although "done" holds the word too. With it,
  // "text" comes first, being created at minute 2 against minute 0.
  EXPECT_EQ(searched("invoice"), (Ids{"text"}));
  EXPECT_EQ(searched("invoice", true), (Ids{"text", "done"}));
  EXPECT_EQ(searched("in", true), (Ids{"text", "done"}));
  EXPECT_EQ(searched("发票金", true), (Ids{"done"}));
  EXPECT_EQ(searched("金额", true), (Ids{"done"}));
}

// A history of 100 items more than the search window: items w1 (oldest) to
// wN, one second apart, whose texts say which searches find them. The window
// holds w101 to wN.
class LongHistory : public ItemQueries {
 protected:
  static constexpr int kItems = static_cast<int>(kSearchWindow) + 100;

  void SetUp() override {
    ItemQueries::SetUp();
    // Gives 10100 rows whose words differ in where they lie. "common" is in 101 rows, 100 of them
    // inside the window and w100 just outside. "ancient" is in five rows, none inside. "split" is
    // in 10 rows inside and 25 outside. "recent" is in the 40 newest rows and the 10 oldest.
    // Creation and update times are equal and differ by row, so newest first is simply the highest
    // number first.
    db_->exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}),"
        " t(i, text) AS (SELECT i, 'row ' || i"
        " || CASE WHEN i % 100 = 0 THEN ' common' ELSE '' END"
        " || CASE WHEN i <= 5 THEN ' ancient' ELSE '' END"
        " || CASE WHEN i <= 25 OR (i > 100 AND i % 1000 = 100) THEN ' split' ELSE '' END"
        " || CASE WHEN i <= 10 OR i > {} THEN ' recent' ELSE '' END"
        " FROM n)"
        " INSERT INTO clipboard_items (id, kind, content, content_hash, search_text, summary,"
        " platform, created_at, updated_at)"
        " SELECT 'w' || i, 'text', text, 'h' || i, text, text, 'linux',"
        " strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + i, 'unixepoch'),"
        " strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + i, 'unixepoch') FROM t",
        kItems, kItems - 40));
  }

  // Items whose numbers pass `matches`, newest first, from the `skip`th on.
  static Ids newest_matching(const std::function<bool(int)>& matches, std::size_t skip = 0) {
    // Collects skip + 30 ids and then drops the first `skip`, as a page with an offset does. For
    // skip 45 and a word in every row it walks w10100 to w10026 and keeps w10055 to w10026. The 30
    // must equal the limit in page_of. The min keeps the start iterator within the list when fewer
    // ids match than are skipped.
    Ids ids;
    for (int i = kItems; i >= 1 && ids.size() < skip + 30; --i) {
      if (matches(i)) ids.push_back("w" + std::to_string(i));
    }
    return Ids(ids.begin() + static_cast<std::ptrdiff_t>(std::min(skip, ids.size())), ids.end());
  }

  // The page's ids and how many page statements it took.
  std::pair<Ids, std::size_t> page_of(std::string search, std::int64_t offset = 0,
                                      ItemCategory category = ItemCategory::All) {
    ItemQuery query;
    query.search = std::move(search);
    query.limit = 30;
    query.offset = offset;
    query.category = category;
    // The trace must exist before the page is asked for, as the number of statements is part of
    // the result. One page statement means that a single attempt gave the page. Two mean that the
    // window was tried first and the whole history after it.
    test_support::StatementTrace trace(*db_);
    Ids ids;
    for (const ClipboardItem& item : page(query)) ids.push_back(item.id);
    return {ids, trace.starting_with("SELECT clipboard_items.id, clipboard_items.kind").size()};
  }
};

// The 30 newest matches lie within the newest 3000 items, far inside the window, so one statement
// must do. The text category changes nothing in the list, since the generated rows are all texts,
// but it puts a further filter into the statement.
TEST_F(LongHistory, ACommonWordFindsItsPageAmongTheNewestItems) {
  auto common = [](int i) { return i % 100 == 0; };
  EXPECT_EQ(page_of("common"), std::make_pair(newest_matching(common), std::size_t{1}));
  EXPECT_EQ(page_of("common", 0, ItemCategory::Text),
            std::make_pair(newest_matching(common), std::size_t{1}));

  // A pinned item comes first in the window however old it is.
  db_->exec("UPDATE clipboard_items SET is_pinned = 1, pin_order = 1 WHERE id = 'w100'");
  // The first page runs from w10100 down to w7200. The pinned w100 goes in front and pushes w7200
  // off the end, so the page keeps its 30 ids.
  Ids expected = newest_matching(common);
  expected.insert(expected.begin(), "w100");
  expected.pop_back();
  EXPECT_EQ(page_of("common"), std::make_pair(expected, std::size_t{1}));
}

// Every row matches, so the first page is simply the 30 newest rows, w10100 to w10071. An offset
// of 45 and a pinned row from far outside the window must still take one statement each.
TEST_F(LongHistory, AWordInEveryItemFindsItsPageAmongTheFewNewest) {
  auto every = [](int) { return true; };
  EXPECT_EQ(page_of("row"), std::make_pair(newest_matching(every), std::size_t{1}));
  EXPECT_EQ(page_of("row", 45), std::make_pair(newest_matching(every, 45), std::size_t{1}));
  db_->exec("UPDATE clipboard_items SET is_pinned = 1, pin_order = 1 WHERE id = 'w7'");
  Ids expected = newest_matching(every);
  expected.insert(expected.begin(), "w7");
  expected.pop_back();
  EXPECT_EQ(page_of("row"), std::make_pair(expected, std::size_t{1}));
}

// Covers a count that runs to its end while being asked, one stopped before it starts and one
// stopped midway. The final count runs on the same connection after the callbacks are gone, so
// nothing of an abandoned count may stay attached to the connection.
TEST_F(LongHistory, ACountStopsOnceItsCallerAbandonsIt) {
  ItemQuery query;
  query.search = "ro";  // a substring search reads every row
  const ItemSearch search = prepare_item_search(query.search);
  int asked = 0;
  auto kept = [&] {
    ++asked;
    return false;
  };
  EXPECT_EQ(db_count_items_filtered(*db_, query, search, kept), kItems);
  EXPECT_GT(asked, 1) << "asked while the count runs";

  for (int after : {0, 1}) {
    asked = 0;
    // Answers true from the question numbered `after`, counting from zero. With 0 the question
    // before the count already stops it. With 1 that question is passed and the next one, asked
    // while the rows are read, stops it.
    auto abandoned = [&] { return asked++ >= after; };
    auto count = db_count_items_filtered(*db_, query, search, abandoned);
    ASSERT_FALSE(count.has_value()) << after;
    EXPECT_EQ(count.error().full(), kCountAbandoned);
  }
  // The connection counts as before afterwards.
  EXPECT_EQ(db_count_items_filtered(*db_, query, search), kItems);
}

TEST_F(LongHistory, ACountIsRememberedUntilTheHistoryChanges) {
  const auto never = [] { return false; };
  ItemQuery query;
  query.search = "ro";  // a substring search reads every row
  // Returns the count together with whether a counting statement ran. The number alone cannot tell
  // a remembered count from a fresh one, so the trace decides. It accepts both spellings of the
  // statement, since the prefix is compared as written. A failed count shows as -1.
  const auto counted = [&](const ItemQuery& asked, SQLite::Database& db) {
    test_support::StatementTrace trace(db);
    const auto count =
        db_count_items_remembered(db, asked, prepare_item_search(asked.search), never);
    const bool counted_afresh = !trace.starting_with("SELECT COUNT(*)").empty() ||
                                !trace.starting_with("SELECT count(*)").empty();
    return std::make_pair(count.value_or(-1), counted_afresh);
  };
  EXPECT_EQ(counted(query, *db_), std::make_pair(std::int64_t{kItems}, true));
  // Again, and for another page or order of the same filters: remembered.
  EXPECT_EQ(counted(query, *db_), std::make_pair(std::int64_t{kItems}, false));
  // Offset and sort do not change which items pass, so they must not take part in deciding whether
  // two queries have the same count.
  ItemQuery later_page = query;
  later_page.offset = 60;
  later_page.sort = SortOrder::UseCountDesc;
  EXPECT_EQ(counted(later_page, *db_), std::make_pair(std::int64_t{kItems}, false));
  // Other filters count.
  ItemQuery text_only = query;
  // All rows here are texts, so the number stays the same and just the second half of the pair
  // shows that the changed filter was counted anew.
  text_only.category = ItemCategory::Text;
  EXPECT_EQ(counted(text_only, *db_), std::make_pair(std::int64_t{kItems}, true));

  // This connection's own write, then another connection's commit.
  insert(text_item("new-1", "row new", 0));
  // The new item's text "row new" holds "ro", so the right count goes up by one. A stale answer
  // would fail both halves of the pair.
  EXPECT_EQ(counted(query, *db_), std::make_pair(std::int64_t{kItems + 1}, true));
  auto other = test_support::open_item_connection(dir_ / "clipboard.db");
  other->exec("DELETE FROM clipboard_items WHERE id IN ('w1', 'w2')");
  // 10101 items less the two deleted ones gives 10099, which is kItems - 1. The delete ran on the
  // other connection, so this one must notice a commit that it did not make.
  EXPECT_EQ(counted(query, *db_), std::make_pair(std::int64_t{kItems - 1}, true));
  // The other connection remembers its own counts.
  EXPECT_EQ(counted(query, *other), std::make_pair(std::int64_t{kItems - 1}, true));
  EXPECT_EQ(counted(query, *other), std::make_pair(std::int64_t{kItems - 1}, false));

  // An abandoned count is not remembered.
  const auto abandoned = [] { return true; };
  ItemQuery files = query;
  // A category not yet asked for, so nothing is remembered for it. It has no items, and the count
  // after the abandoned one must therefore be 0 and freshly made. A remembered failure would show
  // in either half.
  files.category = ItemCategory::Files;
  EXPECT_FALSE(
      db_count_items_remembered(*db_, files, prepare_item_search(files.search), abandoned));
  EXPECT_EQ(counted(files, *db_), std::make_pair(std::int64_t{0}, true));
}

TEST_F(LongHistory, PagesThatTheWindowCannotFillSearchTheWholeHistory) {
  // Words that are rare among the newest items search the whole history at
  // once: none of them, or some inside the window and the rest beyond it.
  EXPECT_EQ(page_of("ancient"), std::make_pair(Ids{"w5", "w4", "w3", "w2", "w1"}, std::size_t{1}));
  // The window holds 10 matches, w10100 down to w1100 in steps of 1000. The other 20 ids of the
  // page, w25 to w6, lie beyond it. One statement must give both parts in order.
  auto split = [](int i) { return i <= 25 || (i > 100 && i % 1000 == 100); };
  EXPECT_EQ(page_of("split"), std::make_pair(newest_matching(split), std::size_t{1}));

  // All but the last match inside the window, and a page that reaches it.
  auto common = [](int i) { return i % 100 == 0; };
  // There are 101 multiples of 100 up to 10100. All but w100 lie inside the window, which starts
  // at w101, so this is 100.
  const std::size_t inside = static_cast<std::size_t>(kItems / 100 - 1);
  // At offset 90 the page holds the last 11 matches, w1100 down to w100. The window alone would
  // give 10 and lose w100, so a short page from the window must not be taken for the end of the
  // list.
  const auto last_page = page_of("common", static_cast<std::int64_t>(inside) - 10);
  EXPECT_EQ(last_page.first, newest_matching(common, inside - 10));
  EXPECT_EQ(last_page.first.back(), "w100");

  // A word dense among the newest items and absent from the rest of the
  // window: the window's walk, then the whole history.
  auto recent = [](int i) { return i <= 10 || i > kItems - 40; };
  // The window has 40 matches and 20 are skipped, so it can give w10080 to w10061 and no more. The
  // page needs 30, and the second statement brings w10 to w1 as its end.
  EXPECT_EQ(page_of("recent", 20), std::make_pair(newest_matching(recent, 20), std::size_t{2}));
}

// A history longer than the search windows whose texts, notes and recognised
// image texts hold a few words and two-character strings in every place
// where a search must find them: inside a text, at its very end, as the
// whole text, in upper case, in a note, in the recognised text of an image
// (and in that of a failed recognition, where it must not count). Update
// times are scrambled, use counts vary, some items are pinned, grouped or
// from an application, so that every order and filter has something to do.
class SearchedHistory : public ItemQueries {
 protected:
  static constexpr int kItems = static_cast<int>(kSearchWindow) + 100;

  void SetUp() override {
    ItemQueries::SetUp();
    // Each order has one right answer. Creation times rise by a second per row, the multiplier
    // 7919 shares no factor with 20000 so no two update times are equal, and equal use counts fall
    // back on the creation time. Images get no search text, so they can be found just by a note or
    // a recognised text. Of the file lists, those with a number divisible by 22 hold two paths and
    // the others one.
    db_->exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}),"
        " t(i, kind, text) AS (SELECT i,"
        " CASE WHEN i % 7 = 0 THEN 'image' WHEN i % 11 = 0 THEN 'files' ELSE 'text' END,"
        " CASE WHEN i = 5000 THEN 'zq' ELSE 'row ' || i"
        " || CASE WHEN i % 97 = 0 THEN ' common' ELSE '' END"
        " || CASE WHEN i % 1500 = 1 THEN ' xzqx' ELSE '' END"
        " || CASE WHEN i % 1900 = 3 THEN ' XZQ!' ELSE '' END"
        " || CASE WHEN i % 1300 = 6 THEN ' 剪贴板' ELSE '' END"
        " || CASE WHEN i % 1400 = 8 THEN ' 复制剪贴' ELSE '' END"
        " || CASE WHEN i % 1700 = 2 THEN ' zq' ELSE '' END END FROM n)"
        " INSERT INTO clipboard_items (id, kind, content, content_hash, search_text, summary,"
        " use_count, is_pinned, pin_order, group_id, source_app_id, note, platform,"
        " created_at, updated_at)"
        " SELECT 'h' || i, kind,"
        " CASE kind WHEN 'image' THEN 'h' || i || '.png' WHEN 'files' THEN '/home/u/f' || i"
        " || CASE WHEN i % 22 = 0 THEN '.png' || char(10) || '/home/u/g.png' ELSE '.png' END"
        " ELSE text END,"
        " 'h' || i, CASE WHEN kind = 'image' THEN NULL ELSE text END, text,"
        " 1 + (i * 37) % 5, i IN (3, 40, 7014, 9000), CASE WHEN i IN (3, 40, 7014, 9000) THEN i "
        "END,"
        " CASE WHEN i % 13 = 0 THEN 'g1' END, CASE WHEN i % 5 = 0 THEN 'a1' END,"
        " CASE WHEN i % 2100 = 4 THEN 'note zq' WHEN i % 2300 = 5 THEN 'common note' END,"
        " 'linux', strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + i, 'unixepoch'),"
        " strftime('%Y-%m-%dT%H:%M:%S+00:00', 1704067200 + (i * 7919) % 20000, 'unixepoch')"
        " FROM t;"
        "INSERT INTO image_texts (item_id, status, text, created_at, updated_at)"
        " SELECT id, CASE WHEN rowid % 1001 = 0 THEN 'failed' ELSE 'done' END,"
        " 'scan row ' || rowid"
        " || CASE WHEN rowid % 203 = 0 THEN ' common' ELSE '' END"
        " || CASE WHEN rowid % 1100 = 7 OR rowid % 1001 = 0 THEN ' zq' ELSE '' END"
        " || CASE WHEN rowid % 1600 = 14 THEN ' 剪贴 ' ELSE '' END, 't', 't'"
        " FROM clipboard_items WHERE kind = 'image' AND rowid % 2 = 0",
        kItems));
  }

  // The page of the query by the plain statement that filters, sorts and
  // pages the whole history at once.
  std::string plainly_listed(const ItemQuery& query) {
    // The tested queries and this statement share the prepared search, so the comparison checks
    // how items are found and ordered, not how typed text is split. The text goes into the SQL
    // between single quotes, so the searches given to this fixture must not contain one.
    const ItemSearch search = prepare_item_search(query.search);
    std::string matches;
    std::string image_matches;
    if (search.kind == ItemSearch::Kind::Match) {
      matches =
          "rowid IN (SELECT rowid FROM clipboard_items_fts WHERE clipboard_items_fts MATCH '" +
          search.text + "')";
      image_matches = "rowid IN (SELECT rowid FROM image_texts_fts WHERE image_texts_fts MATCH '" +
                      search.text + "')";
    } else {
      // The prepared text already marks its own % and _ with a backslash, and ESCAPE makes SQLite
      // read them as plain characters.
      const std::string like = " LIKE '%" + search.text + "%' ESCAPE '\\'";
      matches = "(search_text" + like + " OR note" + like + ")";
      image_matches = "text" + like;
    }
    // The bracket opened here closes after the recognised texts are added. Without it the later
    // AND filters would bind to the last part of the OR alone, and items found by their own text
    // would pass unfiltered.
    std::string sql = "SELECT id FROM clipboard_items WHERE (" + matches;
    if (query.include_image_text) {
      sql +=
          " OR kind = 'image' AND id IN (SELECT item_id FROM image_texts WHERE status = 'done'"
          " AND " +
          image_matches + ")";
    }
    sql += ")";
    // Only the fields that expect_plain_pages sets are turned into conditions here. A new filter
    // there needs its condition here too, or the two lists will differ.
    if (query.category == ItemCategory::Text) sql += " AND kind = 'text'";
    if (query.category == ItemCategory::Image) {
      // Testing for .png alone is enough because the generated file lists hold no other extension.
      // The line break test leaves out lists of two paths.
      sql +=
          " AND (kind = 'image' OR kind = 'files' AND content LIKE '%.png'"
          " AND instr(content, char(10)) = 0)";
    }
    if (query.group_id) sql += " AND group_id = '" + *query.group_id + "'";
    if (!query.source_app_ids.empty())
      sql += " AND source_app_id = '" + query.source_app_ids[0] + "'";
    if (query.since) sql += " AND created_at >= '" + item_time_text(*query.since) + "'";
    sql += " ORDER BY is_pinned DESC, pin_order DESC, ";
    switch (query.sort) {
      case SortOrder::CreatedAtDesc:
        sql += "created_at DESC";
        break;
      case SortOrder::UpdatedAtDesc:
        sql += "updated_at DESC, created_at DESC";
        break;
      case SortOrder::UseCountDesc:
        sql += "use_count DESC, created_at DESC";
        break;
    }
    sql += fmt::format(" LIMIT {} OFFSET {}", query.limit, query.offset);
    // Each id is written with one blank in front and holds none itself. plainly_counted relies on
    // this when it counts items by counting blanks.
    std::string ids;
    SQLite::Statement rows(*db_, sql);
    while (rows.executeStep()) ids += " " + rows.getColumn(0).getString();
    return ids;
  }

  // The count of the query by the plain statement.
  std::int64_t plainly_counted(ItemQuery query) {
    // SQLite takes a negative LIMIT as no limit, so the statement lists every match from the
    // start, whatever page the query asked for.
    query.limit = -1;
    query.offset = 0;
    std::string ids = plainly_listed(query);
    return std::count(ids.begin(), ids.end(), ' ');
  }

  // Writes the ids in the same form as plainly_listed, with a blank in front of each, so that the
  // two strings can be compared directly.
  std::string paged(const ItemQuery& query) {
    std::string ids;
    for (const ClipboardItem& item : page(query)) ids += " " + item.id;
    return ids;
  }

  // Every search of `searches` in every order, with and without recognised
  // texts, then with each filter and with a later page: the page and the
  // count that the queries give must be the plain statement's.
  void expect_plain_pages(std::initializer_list<const char*> searches) {
    // The first entry changes nothing and the last asks for the second page. Items are created one
    // second apart from midnight, so the time filter at 02:30 starts near item 9000 and keeps
    // about the last 1100.
    const std::function<void(ItemQuery&)> filters[] = {
        [](ItemQuery&) {},
        [](ItemQuery& q) { q.category = ItemCategory::Text; },
        [](ItemQuery& q) { q.category = ItemCategory::Image; },
        [](ItemQuery& q) { q.group_id = "g1"; },
        [](ItemQuery& q) { q.source_app_ids = {"a1"}; },
        [](ItemQuery& q) { q.since = time::parse_rfc3339("2024-01-01T02:30:00Z").value(); },
        [](ItemQuery& q) { q.offset = 30; },
    };
    for (const char* search : searches) {
      for (SortOrder sort :
           {SortOrder::CreatedAtDesc, SortOrder::UpdatedAtDesc, SortOrder::UseCountDesc}) {
        for (bool image_text : {false, true}) {
          for (std::size_t filter = 0; filter < std::size(filters); ++filter) {
            // The bare query runs in all three orders with and without recognised texts, which
            // makes 6 runs. The 6 other filters run once each, by update time with recognised
            // texts. That is 12 runs per search instead of 42, as each plain statement sorts the
            // whole history.
            if (filter > 0 && (sort != SortOrder::UpdatedAtDesc || !image_text)) continue;
            ItemQuery query;
            query.search = search;
            query.sort = sort;
            query.include_image_text = image_text;
            query.limit = 30;
            filters[filter](query);
            EXPECT_EQ(paged(query), plainly_listed(query))
                << search << ", order " << static_cast<int>(sort) << ", image text " << image_text
                << ", filter " << filter;
            EXPECT_EQ(
                db_count_items_filtered(*db_, query, prepare_item_search(query.search)).value(),
                plainly_counted(query))
                << search << ", order " << static_cast<int>(sort) << ", image text " << image_text
                << ", filter " << filter;
          }
        }
      }
    }
  }
};

TEST_F(SearchedHistory, WordSearchesAnswerAsThePlainStatement) {
  // The words range from "row", found in most texts, through "common" in about one of 97, to "zqx"
  // in a handful and "nowhere" in none. "scan" stands only in recognised texts, so without them
  // its list must be empty.
  expect_plain_pages({"common", "row", "scan", "zqx", "nowhere"});
}

// The shared update time is later than any the fixture gives, which stay within 20000 seconds of
// the start. So these rows, many of them old by creation, move to the top of the update order and
// are sorted there by creation time.
TEST_F(SearchedHistory, OldItemsAtTheTopOfTheListKeepTheirPlaces) {
  // Old items copied again, all at the same time, so that the creation time
  // orders them; more pinned ones, old and new; and images found by their
  // notes and by their recognised texts, counted once.
  db_->exec(
      "UPDATE clipboard_items SET updated_at = '2024-01-02T00:00:00+00:00'"
      " WHERE rowid % 250 = 1 OR rowid IN (97, 194, 2100, 4100);"
      "UPDATE clipboard_items SET is_pinned = 1, pin_order = rowid"
      " WHERE rowid IN (1, 194, 5820, 10000);"
      // Images whose notes match as their recognised texts do, or without one.
      "UPDATE clipboard_items SET note = 'common scan row' WHERE rowid IN (14, 21, 406)");
  expect_plain_pages({"common", "row", "scan", "zq", "剪贴"});
}

TEST_F(SearchedHistory, PinnedItemsAreFoundAsTheTextIndexFoldsTheirTexts) {
  // Words in many items, so that their pages are found in the window, and
  // in old pinned items, which the window does not read from the text index:
  // the index folds "ſ" to "s", the Kelvin sign to "k" and Cyrillic capitals
  // to small letters, which LIKE does not; so it does in recognised texts.
  db_->exec(
      "UPDATE clipboard_items SET search_text = search_text"
      " || ' stop kelvin \u043f\u0440\u0438\u0432\u0435\u0442 here'"
      " WHERE kind = 'text' AND rowid % 3 = 0;"
      "UPDATE clipboard_items SET search_text = 'old \u017ftop here' WHERE id = 'h3';"
      "UPDATE clipboard_items SET note = 'the \u212aelvin scale' WHERE id = 'h40';"
      "UPDATE clipboard_items SET search_text = '\u041f\u0420\u0418\u0412\u0415\u0422'"
      " WHERE id = 'h9000';"
      // Recognised texts that the walk matches on their rows, folded alike.
      "UPDATE image_texts SET text = text || ' \u017ftop \u212aelvin "
      "\u041f\u0420\u0418\u0412\u0415\u0422'"
      " WHERE rowid % 3 = 0");
  // The first three words must also find the pinned items, whose letters differ from the typed
  // ones until the index folds them. "here" has no such letter and is the plain case to compare
  // with.
  expect_plain_pages({"stop", "kelvin", "\u043f\u0440\u0438\u0432\u0435\u0442", "here"});
}

TEST_F(SearchedHistory, TwoCharacterSearchesAnswerAsThePlainStatement) {
  // Two characters make no trigram, so they can be found through longer terms that begin with them
  // or through the end of a text. Row 5000, whose whole text is "zq", and the texts ending in "
  // zq" need the second way. The three spellings must give the same list, and "qq" must give none.
  expect_plain_pages({"zq", "ZQ", "剪贴", "Zq", "qq"});
  // The rare ones were looked up through the trigram terms and text ends.
  test_support::StatementTrace trace(*db_);
  ItemQuery rare;
  rare.search = "zq";
  rare.limit = 30;
  EXPECT_EQ(paged(rare), plainly_listed(rare));
  EXPECT_FALSE(trace.starting_with("SELECT clipboard_items.id").empty());
  bool through_terms = false;
  // The prefix picks out the page statements of the tested query. The plain statement runs under
  // the same trace but begins with "SELECT id", so it cannot satisfy the check.
  for (const std::string& sql : trace.starting_with("SELECT clipboard_items.id")) {
    through_terms = through_terms || sql.find("clipboard_items_fts_terms") != std::string::npos;
  }
  EXPECT_TRUE(through_terms);
}

// LIKE in SQLite ignores case for ASCII letters only, so it does not take "ſ" for "s" or the
// Kelvin sign for "k". Items named by a folded trigram must be checked against LIKE again before
// they are listed or counted.
TEST_F(SearchedHistory, TwoCharacterSearchesOfSOrKCountOnlyWhatLikeFinds) {
  // The trigram index folds "ſ" to "s" and the Kelvin sign to "k": their
  // trigrams name items that LIKE does not find.
  db_->exec(
      "UPDATE clipboard_items SET search_text = search_text || ' \u017fky \u212asy'"
      " WHERE kind = 'text' AND rowid % 300 = 0;"
      "UPDATE clipboard_items SET search_text = search_text || ' task'"
      " WHERE kind = 'text' AND rowid % 700 = 0;"
      "UPDATE image_texts SET text = text || ' \u017fky \u212asy' WHERE rowid % 5 = 0");
  expect_plain_pages({"sk", "ks"});
}

// The index on text ends may speed a search up but must not be needed for its answer, so the same
// searches must give the same lists once it is gone.
TEST_F(SearchedHistory, TwoCharacterSearchesWithoutTheEndingIndexesWalkTheHistory) {
  db_->exec("DROP INDEX idx_clipboard_items_search_text_end");
  expect_plain_pages({"zq", "剪贴"});
}

TEST_F(SearchedHistory, SearchesOtherThanWordsAndTwoCharactersWalkTheHistory) {
  // None of these is a word for the trigram index or a plain two-character search: there are
  // blanks between short pieces, a single letter, and two Cyrillic letters whose case the index
  // folds and LIKE does not.
  expect_plain_pages({"q z", "z", "Жи", "x zq"});
}

TEST_F(ItemQueries, PagesCarryListFieldsAndStopAtTheEnd) {
  auto text = text_item("text", "full text", 0);
  text.source_app_id = "a1";
  text.origin_device_id = "laptop";
  auto image = text_item("image", "", 1);
  image.kind = ClipboardKind::Image;
  image.content = "abc.png";
  image.search_text = "picture";
  insert(text);
  insert(image);
  // Set by SQL after the insert. The page does not carry the original text itself, only
  // has_original, which must now be true.
  db_->exec("UPDATE clipboard_items SET original_content = 'before' WHERE id = 'text'");

  ItemQuery query;
  query.limit = 10;
  const auto rows = page(query);
  ASSERT_EQ(rows.size(), 2u);
  // The image is a minute newer and comes first. It keeps its content, the file name, and its
  // search text, while the text item below it has both left out.
  EXPECT_EQ(rows[0].content, "abc.png");
  EXPECT_EQ(rows[0].search_text, "picture");
  EXPECT_EQ(rows[0].source_app_name, std::nullopt);
  EXPECT_EQ(rows[1].content, "");  // texts show their summary
  EXPECT_EQ(rows[1].search_text, std::nullopt);
  EXPECT_EQ(rows[1].summary, "full text");
  EXPECT_TRUE(rows[1].has_original);
  EXPECT_EQ(rows[1].origin_device_id, "laptop");
  EXPECT_EQ(rows[1].source_app_name, "Editor");
  EXPECT_EQ(rows[1].source_app_icon_file, "e.png");

  query.limit = 1;
  query.offset = 1;
  ASSERT_EQ(page(query).size(), 1u);
  EXPECT_EQ(page(query)[0].id, "text");
  // Beyond the two items the page is empty, not a failure. The query keeps this offset and a limit
  // of 1 for the count below, which must still be 2.
  query.offset = 5;
  EXPECT_TRUE(page(query).empty());
  auto count = db_count_items_filtered(*db_, query, {});
  EXPECT_EQ(count.value_or(-1), 2);
}

TEST_F(ItemQueries, LookupsByIdAndByHash) {
  auto item = text_item("item", "the whole text", 0);
  item.source_app_id = "a1";
  // Three items share this hash, at minutes 0, 5 and -5, and the newest is inserted second. The
  // lookup can therefore return neither the first nor the last inserted and must go by time.
  item.content_hash = "shared";
  insert(item);
  auto newer = text_item("newer", "again", 5);
  newer.content_hash = "shared";
  insert(newer);
  auto older = text_item("older", "before", -5);
  older.content_hash = "shared";
  insert(older);

  auto found = db_find_clipboard_item_by_id(*db_, "item");
  ASSERT_TRUE(found.has_value()) << found.error().full();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->content, "the whole text");
  // The item does have application a1 and that row exists, so the empty name shows that the lookup
  // leaves the join out. The comparison of whole items below relies on this, as the inserted item
  // has no name either.
  EXPECT_EQ((*found)->source_app_name, std::nullopt);  // not joined
  ClipboardItem expected = item;
  EXPECT_EQ(**found, expected);

  auto missing = db_find_clipboard_item_by_id(*db_, "missing");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  EXPECT_EQ(db_find_item_id_by_content_hash(*db_, "shared").value(), "newer");
  EXPECT_EQ(db_find_item_id_by_content_hash(*db_, "other").value(), std::nullopt);
}

TEST_F(ItemQueries, FailuresNameTheOperation) {
  insert(text_item("bad", "text", 0));
  // Written by SQL because the item type cannot hold such a kind. The stored names are matched
  // with their case, so reading the row fails and the error names the column and the value.
  db_->exec("UPDATE clipboard_items SET kind = 'IMAGE' WHERE id = 'bad'");
  auto bad = db_find_clipboard_item_by_id(*db_, "bad");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().full(),
            "failed to find clipboard item by id: failed to decode column `kind`: invalid value "
            "\"IMAGE\" for enum ClipboardKind");

  // "hello" is long enough for the text index, so both the page and the count must read the
  // dropped table. message() gives the operation's text alone and full() adds the cause, in which
  // the table's name is looked for.
  db_->exec("DROP TABLE clipboard_items_fts");
  ItemQuery query;
  query.search = "hello";
  auto rows = db_query_items_page(*db_, query, prepare_item_search(query.search));
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().message(), "failed to query clipboard items");
  EXPECT_NE(rows.error().full().find("clipboard_items_fts"), std::string::npos);
  auto count = db_count_items_filtered(*db_, query, prepare_item_search(query.search));
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().message(), "failed to count filtered clipboard items");
}

TEST_F(ItemQueries, FreeBytesGrowWhenRowsGo) {
  const std::uint64_t before = db_sqlite_free_bytes(*db_).value();
  // One transaction around the 200 inserts saves a commit for each. It has to be committed before
  // the delete, since SQLiteCpp rolls an uncommitted transaction back when it goes out of scope.
  SQLite::Transaction fill(*db_);
  for (int i = 0; i < 200; ++i) {
    insert(text_item("i" + std::to_string(i), std::string(4000, 'a' + i % 26), i));
  }
  fill.commit();
  db_->exec("DELETE FROM clipboard_items");
  const std::uint64_t after = db_sqlite_free_bytes(*db_).value();
  // The deleted texts alone come to 800000 bytes, and SQLite keeps the emptied pages in the file
  // as free ones, so the growth must exceed that. Free space is counted in whole pages, hence the
  // multiple of 4096.
  EXPECT_GT(after, before + 200 * 4000);
  EXPECT_EQ(after % 4096, 0u);
}

TEST(ItemQueriesOnThePool, TheCoroutinesRunOnAPooledConnection) {
  sv::testing::TempDir dir;
  auto runtime = test_support::start_runtime();
  auto pool = sv::testing::block_on(
      runtime->handle(), db_open_item_database(runtime->handle(), dir / "clipboard.db", 3));
  ASSERT_TRUE(pool.has_value()) << pool.error().full();
  {
    // The items are written through a separate connection that closes at the end of this block, so
    // the pool's connections read committed rows from the file and not something held by the
    // writer.
    auto db = test_support::open_item_connection(dir / "clipboard.db");
    ASSERT_TRUE(db_insert_clipboard_item(*db, text_item("a", "alpha", 0)).has_value());
    ASSERT_TRUE(db_insert_clipboard_item(*db, text_item("b", "beta", 1)).has_value());
  }
  ItemQuery query;
  query.limit = 10;
  query.search = "alp";
  auto rows = sv::testing::block_on(
      runtime->handle(), db_query_items_page(*pool, query, prepare_item_search(query.search)));
  ASSERT_TRUE(rows.has_value()) << rows.error().full();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].id, "a");
  // Takes an empty query and an empty search, unlike the page above, and so counts both items and
  // not just the one that "alp" finds.
  auto count =
      sv::testing::block_on(runtime->handle(), db_count_items_filtered(*pool, ItemQuery{}, {}));
  EXPECT_EQ(count.value_or(-1), 2);
  auto refs = sv::testing::block_on(runtime->handle(), db_list_item_refs(*pool, query));
  EXPECT_EQ(refs.value_or(std::vector<ClipboardItemRef>{}),
            (std::vector<ClipboardItemRef>{{"a", false, false}}));
  auto found = sv::testing::block_on(runtime->handle(), db_find_clipboard_item_by_id(*pool, "b"));
  // The first value_or covers a failed lookup and the second a missing item. Either ends in an
  // empty content, which does not equal "beta", so the test fails without reading a value that is
  // not there.
  EXPECT_EQ(found.value_or(std::nullopt).value_or(ClipboardItem{}).content, "beta");
  auto by_hash =
      sv::testing::block_on(runtime->handle(), db_find_item_id_by_content_hash(*pool, "hash-b"));
  EXPECT_EQ(by_hash.value_or(std::nullopt), "b");
  auto free = sv::testing::block_on(runtime->handle(), db_sqlite_free_bytes(*pool));
  EXPECT_TRUE(free.has_value());
}

}  // namespace
}  // namespace sv::core::db
