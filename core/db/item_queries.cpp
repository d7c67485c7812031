#include "core/db/item_queries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <sqlite3.h>

#include "core/db/query_indexes.h"
#include "core/db/stop_check.h"

namespace sv::core::db {

namespace {

using settings::SortOrder;

constexpr FixedSql kPageSelect =
    "SELECT clipboard_items.id, clipboard_items.kind, clipboard_items.sub_kind,"
    " clipboard_items.group_id, clipboard_items.source_app_id,"
    " CASE WHEN clipboard_items.kind = 'text' THEN '' ELSE clipboard_items.content END"
    " AS content, clipboard_items.content_hash,"
    " CASE WHEN clipboard_items.kind = 'text' THEN NULL ELSE clipboard_items.search_text END"
    " AS search_text, clipboard_items.summary, clipboard_items.file_types,"
    " clipboard_items.size, clipboard_items.width, clipboard_items.height,"
    " clipboard_items.use_count, clipboard_items.is_favorite, clipboard_items.is_pinned,"
    " clipboard_items.is_sensitive, clipboard_items.platform, clipboard_items.note,"
    " clipboard_items.created_at, clipboard_items.updated_at, clipboard_items.origin_device_id,"
    " clipboard_items.original_content IS NOT NULL AS has_original,"
    " clipboard_apps.name AS source_app_name, clipboard_apps.icon_file AS source_app_icon_file"
    " FROM clipboard_items"
    " LEFT JOIN clipboard_apps ON clipboard_apps.id = clipboard_items.source_app_id"
    " WHERE 1 = 1";

bool lists_favorites(const ItemQuery& query) {
  return query.category == ItemCategory::Favorites || query.favorite == true;
}

// Whether the query filters by anything but its search.
bool filters_beyond_search(const ItemQuery& query) {
  const bool by_category =
      query.category != ItemCategory::All && !(query.category == ItemCategory::Kind && !query.kind);
  return by_category || query.group_id || query.favorite || query.pinned ||
         !query.source_app_ids.empty() || !query.sub_kinds.empty() || query.since;
}

void append_kind(SqlText& sql, ClipboardKind kind) {
  sql.add(" AND clipboard_items.kind = ");
  sql.bind(kind);
}

void append_list_order(SqlText& sql, const ItemQuery& query) {
  sql.add(" ORDER BY clipboard_items.is_pinned DESC, clipboard_items.pin_order DESC, ");
  if (lists_favorites(query)) sql.add("clipboard_items.favorite_order DESC, ");
  switch (query.sort) {
    case SortOrder::CreatedAtDesc:
      sql.add("clipboard_items.created_at DESC");
      break;
    case SortOrder::UpdatedAtDesc:
      sql.add("clipboard_items.updated_at DESC, clipboard_items.created_at DESC");
      break;
    case SortOrder::UseCountDesc:
      sql.add("clipboard_items.use_count DESC, clipboard_items.created_at DESC");
      break;
  }
}

// The first `items` items in list order with their pinned flags, read from
// the order's covering index.
void append_list_window(SqlText& sql, const ItemQuery& query, std::int64_t items) {
  sql.add(
      "(SELECT clipboard_items.rowid AS rowid, clipboard_items.is_pinned AS is_pinned"
      " FROM clipboard_items");
  append_list_order(sql, query);
  sql.add(" LIMIT ");
  sql.bind(items);
  sql.add(")");
}

// The newest items, as many as this, tell how densely a word matches: a word
// in a good part of the history fills the page among them.
constexpr std::int64_t kDensitySample = kSearchWindow / 10;

// How many of the newest kDensitySample items (by rowid) match the text
// of the search, counted up to the rows that the page ends with.
std::int64_t newest_text_matches(SQLite::Database& db, const ItemQuery& query,
                                 const ItemSearch& search, std::int64_t newest) {
  SqlText sql("SELECT count(*) FROM (");
  append_text_match_rowids(sql, search, " AND rowid > ");
  sql.bind(newest - kDensitySample);
  sql.add(" LIMIT ");
  sql.bind(query.offset + query.limit);
  sql.add(")");
  SQLite::Statement statement = sql.prepare(db);
  statement.executeStep();
  return statement.getColumn(0).getInt64();
}

// Whether a statement reads one page of the list, or every item that passes
// (the count, the references).
enum class Reading { Page, Everything };

// Appends the query's conditions, each as " AND ...", to a statement that
// ends in " WHERE 1 = 1".
//
// A page looks up the recognised texts of the items that its walk meets;
// reading everything is better served by reading the matching recognised
// texts at once.
void append_list_filters(SqlText& sql, const ItemQuery& query, const ItemSearch& search,
                         Reading reading) {
  if (search.kind != ItemSearch::Kind::None) {
    sql.add(" AND ");
    append_item_search_condition(
        sql, search, query.include_image_text,
        reading == Reading::Page ? ImageTextLookup::PerItem : ImageTextLookup::AllMatches);
  }
  switch (query.category) {
    case ItemCategory::All:
    case ItemCategory::Favorites:
      break;
    case ItemCategory::Text:
      append_kind(sql, ClipboardKind::Text);
      break;
    case ItemCategory::Image:
      sql.add(" AND ");
      sql.add(kImageTabItems);
      break;
    case ItemCategory::Files:
      append_kind(sql, ClipboardKind::Files);
      break;
    case ItemCategory::Kind:
      if (query.kind) append_kind(sql, *query.kind);
      break;
  }
  if (query.group_id) {
    sql.add(" AND clipboard_items.group_id = ");
    sql.bind(*query.group_id);
  }
  if (query.category == ItemCategory::Favorites) {
    sql.add(" AND clipboard_items.is_favorite = ");
    sql.bind(true);
  } else if (query.favorite) {
    sql.add(" AND clipboard_items.is_favorite = ");
    sql.bind(*query.favorite);
  }
  if (query.pinned) {
    sql.add(" AND clipboard_items.is_pinned = ");
    sql.bind(*query.pinned);
  }
  if (!query.source_app_ids.empty()) {
    sql.add(" AND clipboard_items.source_app_id IN (");
    sql.bind_list(query.source_app_ids);
    sql.add(")");
  }
  if (!query.sub_kinds.empty()) {
    sql.add(" AND clipboard_items.sub_kind IN (");
    sql.bind_list(query.sub_kinds);
    sql.add(")");
  }
  if (query.since) {
    sql.add(" AND clipboard_items.created_at >= ");
    sql.bind(*query.since);
  }
}

// The rowids of the page among the first `window` items in list order, for a
// Match search, in list order.
//
// The window is walked in list order and the walk stops at the page's end,
// so its cost follows the items it meets, not the window's size. Items enter
// the history with rising rowids and the top of the list holds mostly recent
// ones, so the text index is read at once only from a low rowid on: that of
// the newest of four pages' worth of matches, few to read whatever the
// history's length. Each item below it that the walk meets (old items that a
// new copy, a use count or a pin brought to the top) is matched on its own
// row (append_item_text_match). With recognised texts, each image that the
// walk meets is matched on its own recognised text; CROSS JOIN keeps the
// window the outer loop when the other filters or the recognised texts need
// the item rows.
void append_window_page_rowids(SqlText& sql, const ItemQuery& query, const ItemSearch& search,
                               std::int64_t window) {
  const bool reads_rows = filters_beyond_search(query) || query.include_image_text;
  const std::int64_t wanted = query.offset + query.limit;
  sql.add("WITH window_low(rowid) AS (SELECT COALESCE((");
  append_text_match_rowids(sql, search, " ORDER BY rowid DESC LIMIT 1 OFFSET ");
  sql.bind(4 * wanted);
  sql.add("), 0)) SELECT list_window.rowid FROM ");
  append_list_window(sql, query, window);
  sql.add(" AS list_window");
  if (reads_rows) {
    sql.add(" CROSS JOIN clipboard_items ON clipboard_items.rowid = list_window.rowid");
  }
  sql.add(" WHERE 1 = 1 AND (list_window.rowid IN (");
  append_text_match_rowids(sql, search, " AND rowid >= (SELECT rowid FROM window_low)");
  sql.add(
      ") OR list_window.rowid < (SELECT rowid FROM window_low)"
      " AND list_window.rowid IN (SELECT clipboard_items.rowid FROM clipboard_items"
      " WHERE clipboard_items.rowid = list_window.rowid AND ");
  append_item_text_match(sql, search);
  sql.add(")");
  if (query.include_image_text) {
    sql.add(" OR ");
    append_item_image_text_match(sql, search, RecognisedTextLookup::OnItsRow);
  }
  sql.add(")");
  if (reads_rows) append_list_filters(sql, query, ItemSearch{}, Reading::Page);
  sql.add(" LIMIT ");
  sql.bind(wanted);
}

// A Like search walks the list item by item; at most this many items are
// walked before a two-character search turns to its candidates.
constexpr std::int64_t kSubstringWindow = 3000;

// The rowids of the page for a search that is not a Match search, among the
// first `window` items in list order, in list order.
void append_walked_window_rowids(SqlText& sql, const ItemQuery& query, const ItemSearch& search,
                                 std::int64_t window) {
  sql.add("SELECT list_window.rowid FROM ");
  append_list_window(sql, query, window);
  sql.add(
      " AS list_window CROSS JOIN clipboard_items ON clipboard_items.rowid = list_window.rowid"
      " WHERE 1 = 1");
  append_list_filters(sql, query, search, Reading::Page);
  sql.add(" LIMIT ");
  sql.bind(query.offset + query.limit);
}

// Where the rows of a page are looked for.
struct PageScope {
  std::optional<std::int64_t> window;            // only among the first items in list order
  std::optional<TwoCharacterSearch> candidates;  // only among these items
};

// One page in the scope. With a window or candidates, or for a Match search,
// the page's rows are picked by their rowids and order columns alone, and
// only they are read whole.
std::vector<ClipboardItem> read_page(SQLite::Database& db, const ItemQuery& query,
                                     const ItemSearch& search, const PageScope& scope = {}) {
  SqlText sql(kPageSelect);
  if (scope.window) {
    sql.add(" AND clipboard_items.rowid IN (");
    if (search.kind == ItemSearch::Kind::Match) {
      append_window_page_rowids(sql, query, search, *scope.window);
    } else {
      append_walked_window_rowids(sql, query, search, *scope.window);
    }
    sql.add(")");
  } else if (scope.candidates || search.kind == ItemSearch::Kind::Match) {
    sql.add(
        " AND clipboard_items.rowid IN (SELECT clipboard_items.rowid FROM clipboard_items"
        " WHERE 1 = 1");
    if (scope.candidates) {
      sql.add(" AND clipboard_items.rowid IN (");
      append_two_character_candidates(sql, *scope.candidates, query.include_image_text);
      sql.add(")");
    }
    append_list_filters(sql, query, search, Reading::Page);
    append_list_order(sql, query);
    sql.add(" LIMIT ");
    sql.bind(query.offset + query.limit);
    sql.add(")");
  } else {
    append_list_filters(sql, query, search, Reading::Page);
  }
  append_list_order(sql, query);
  sql.add(" LIMIT ");
  sql.bind(query.limit);
  sql.add(" OFFSET ");
  sql.bind(query.offset);
  SQLite::Statement statement = sql.prepare(db);
  return fetch_list(statement, decode_clipboard_item);
}

// A search through the full-text index reads every matching row to sort
// them, which for a common word in a long history is most of the time of a
// page. Such a page mostly lies among the first items in list order, so it
// is looked for there first, among the first kSearchWindow items (every
// sort order has a covering index; see query_indexes.h for use count); the
// window holds every row of the page when it fills the page.
//
// The density of the word among the newest items tells whether the window
// is worth its walk: when they hold the page, or when the window would hold
// it twice over at that density. A rarer word, or any word on a history no
// longer than the density sample, is searched as a whole at once: its matches
// are few to sort.
bool walks_the_search_window(SQLite::Database& db, const ItemQuery& query,
                             const ItemSearch& search) {
  if (search.kind != ItemSearch::Kind::Match || query.limit <= 0 || lists_favorites(query)) {
    return false;
  }
  const std::int64_t newest =
      db.execAndGet("SELECT COALESCE(MAX(rowid), 0) FROM clipboard_items").getInt64();
  if (newest <= kDensitySample) return false;
  const std::int64_t wanted = query.offset + query.limit;
  const std::int64_t matches = newest_text_matches(db, query, search, newest);
  if (matches >= wanted) return true;
  return newest > kSearchWindow && matches * kSearchWindow >= 2 * wanted * kDensitySample;
}

// A substring search walks the list until its page is full, which for a
// rare text on a long history means most of it. The page is looked for
// among the first items first; a two-character search then looks only at
// the items that the trigram and ending indexes name (item_search.h), once
// those indexes exist.
bool walks_a_window_first(SQLite::Database& db, const ItemQuery& query, const ItemSearch& search) {
  if (search.kind == ItemSearch::Kind::None || search.kind == ItemSearch::Kind::Match ||
      query.limit <= 0) {
    return false;
  }
  return db.execAndGet("SELECT COALESCE(MAX(rowid), 0) FROM clipboard_items").getInt64() >
         kSubstringWindow;
}

constexpr std::array<std::string_view, 3> kEndingIndexes = {kSearchTextEndIndex, kNoteEndIndex,
                                                            kImageTextEndIndex};

Result<std::vector<ClipboardItem>> query_page(SQLite::Database& db, const ItemQuery& query,
                                              const ItemSearch& search) {
  auto filled = [&](const std::vector<ClipboardItem>& page) {
    return static_cast<std::int64_t>(page.size()) == query.limit;
  };
  if (walks_the_search_window(db, query, search)) {
    auto page = read_page(db, query, search, {.window = kSearchWindow});
    if (filled(page)) return page;
  }
  if (walks_a_window_first(db, query, search)) {
    auto page = read_page(db, query, search, {.window = kSubstringWindow});
    if (filled(page)) return page;
    if (auto two = two_character_search(search)) {
      SV_TRY(const bool indexed, has_item_query_indexes(db, kEndingIndexes));
      if (indexed) {
        ensure_trigram_term_tables(db);
        return read_page(db, query, search, {.candidates = std::move(two)});
      }
    }
  }
  return read_page(db, query, search);
}

}  // namespace

Result<std::vector<ClipboardItem>> db_query_items_page(SQLite::Database& db, const ItemQuery& query,
                                                       const ItemSearch& search) {
  return with_context("failed to query clipboard items",
                      [&] { return query_page(db, query, search); });
}

asio::awaitable<Result<std::vector<ClipboardItem>>> db_query_items_page(Pool pool, ItemQuery query,
                                                                        ItemSearch search) {
  auto work = [query = std::move(query), search = std::move(search)](SQLite::Database& db) {
    return db_query_items_page(db, query, search);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::int64_t> db_count_items_filtered(SQLite::Database& db, const ItemQuery& query,
                                             const ItemSearch& search) {
  return with_context("failed to count filtered clipboard items", [&]() -> Result<std::int64_t> {
    SqlText sql;
    // A two-character search reads only the rows that the trigram and
    // ending indexes name, rather than every text of the history; when
    // those are its matches, it tests none of their texts, and without
    // other filters it reads none of their rows.
    std::optional<TwoCharacterSearch> two = two_character_search(search);
    if (two) {
      SV_TRY(const bool indexed, has_item_query_indexes(db, kEndingIndexes));
      if (indexed) {
        ensure_trigram_term_tables(db);
      } else {
        two.reset();
      }
    }
    const bool matched_by_candidates = two && candidates_are_matches(*two);
    if (search.kind == ItemSearch::Kind::Match && !filters_beyond_search(query)) {
      // The full-text indexes know the matching items.
      append_item_search_count(sql, search, query.include_image_text);
    } else if (matched_by_candidates && !filters_beyond_search(query)) {
      sql.add("SELECT count(*) FROM (");
      append_two_character_candidates(sql, *two, query.include_image_text);
      sql.add(")");
    } else {
      sql.add("SELECT COUNT(*) FROM clipboard_items WHERE 1 = 1");
      if (two) {
        sql.add(" AND clipboard_items.rowid IN (");
        append_two_character_candidates(sql, *two, query.include_image_text);
        sql.add(")");
      }
      append_list_filters(sql, query, matched_by_candidates ? ItemSearch{} : search,
                          Reading::Everything);
    }
    SQLite::Statement statement = sql.prepare(db);
    statement.executeStep();
    return statement.getColumn(0).getInt64();
  });
}

Result<std::int64_t> db_count_items_filtered(SQLite::Database& db, const ItemQuery& query,
                                             const ItemSearch& search,
                                             const std::function<bool()>& abandoned) {
  if (abandoned()) return fail(std::string(kCountAbandoned));
  StopCheck check(db, abandoned);
  auto count = db_count_items_filtered(db, query, search);
  if (check.fired()) return fail(std::string(kCountAbandoned));
  return count;
}

asio::awaitable<Result<std::int64_t>> db_count_items_filtered(Pool pool, ItemQuery query,
                                                              ItemSearch search) {
  auto work = [query = std::move(query), search = std::move(search)](SQLite::Database& db) {
    return db_count_items_filtered(db, query, search);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

namespace {

// A count that a connection made, and the state of the history it counted.
struct RememberedCount {
  std::int64_t connection = 0;  // the connection's token
  ItemQuery filters;            // the query without its page and order
  ItemSearch search;
  std::int64_t data_version = 0;  // PRAGMA data_version: other connections' commits
  std::int64_t own_changes = 0;   // sqlite3_total_changes64: the connection's own writes
  std::int64_t count = 0;
};

// The last counts of every connection, newest first.
constexpr std::size_t kRememberedCounts = 32;
std::mutex remembered_mutex;
std::deque<RememberedCount> remembered_counts;

// A number that names the connection for as long as it is open, kept in a
// temporary table of its own: a connection opened later, even at the same
// address, gets another.
std::int64_t connection_token(SQLite::Database& db) {
  static std::atomic<std::int64_t> last_token{0};
  db.exec("CREATE TEMP TABLE IF NOT EXISTS remembered_counts_token (token INTEGER NOT NULL)");
  SQLite::Statement read(db, "SELECT token FROM temp.remembered_counts_token");
  if (read.executeStep()) return read.getColumn(0).getInt64();
  const std::int64_t token = ++last_token;
  SQLite::Statement write(db, "INSERT INTO temp.remembered_counts_token (token) VALUES (?)");
  write.bind(1, token);
  write.exec();
  return token;
}

}  // namespace

Result<std::int64_t> db_count_items_remembered(SQLite::Database& db, const ItemQuery& query,
                                               const ItemSearch& search,
                                               const std::function<bool()>& abandoned) {
  if (abandoned()) return fail(std::string(kCountAbandoned));
  RememberedCount state;
  try {
    state.connection = connection_token(db);
    state.data_version = db.execAndGet("PRAGMA data_version").getInt64();
  } catch (const std::exception& e) {
    return fail(Error(e.what()).context("failed to count filtered clipboard items"));
  }
  state.own_changes = sqlite3_total_changes64(db.getHandle());
  state.filters = query;
  state.filters.limit = 0;
  state.filters.offset = 0;
  state.filters.sort = {};
  state.search = search;
  const auto same_state = [&](const RememberedCount& kept) {
    return kept.connection == state.connection && kept.data_version == state.data_version &&
           kept.own_changes == state.own_changes && kept.filters == state.filters &&
           kept.search == state.search;
  };
  {
    const std::lock_guard lock(remembered_mutex);
    const auto kept = std::find_if(remembered_counts.begin(), remembered_counts.end(), same_state);
    if (kept != remembered_counts.end()) return kept->count;
  }
  SV_TRY(state.count, db_count_items_filtered(db, query, search, abandoned));
  const std::lock_guard lock(remembered_mutex);
  std::erase_if(remembered_counts, [&](const RememberedCount& kept) {
    return kept.connection == state.connection && kept.filters == state.filters &&
           kept.search == state.search;
  });
  remembered_counts.push_front(std::move(state));
  if (remembered_counts.size() > kRememberedCounts) remembered_counts.pop_back();
  return remembered_counts.front().count;
}

Result<std::vector<ClipboardItemRef>> db_list_item_refs(SQLite::Database& db,
                                                        const ItemQuery& query) {
  return with_context(
      "failed to list clipboard item refs", [&]() -> Result<std::vector<ClipboardItemRef>> {
        SqlText sql(
            "SELECT clipboard_items.id, clipboard_items.is_favorite,"
            " clipboard_items.is_pinned FROM clipboard_items WHERE 1 = 1");
        append_list_filters(sql, query, prepare_item_search(query.search), Reading::Everything);
        append_list_order(sql, query);
        SQLite::Statement statement = sql.prepare(db);
        return fetch_list(statement, decode_clipboard_item_ref);
      });
}

asio::awaitable<Result<std::vector<ClipboardItemRef>>> db_list_item_refs(Pool pool,
                                                                         ItemQuery query) {
  auto work = [query = std::move(query)](SQLite::Database& db) {
    return db_list_item_refs(db, query);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::optional<ClipboardItem>> db_find_clipboard_item_by_id(SQLite::Database& db,
                                                                  std::string_view id) {
  return with_context("failed to find clipboard item by id",
                      [&]() -> Result<std::optional<ClipboardItem>> {
                        SQLite::Statement statement(
                            db,
                            "SELECT id, kind, sub_kind, group_id, source_app_id, content,"
                            " content_hash, search_text, summary, file_types, size, width,"
                            " height, use_count, is_favorite, is_pinned, is_sensitive, platform,"
                            " note, created_at, updated_at, origin_device_id,"
                            " original_content IS NOT NULL AS has_original"
                            " FROM clipboard_items WHERE id = ?");
                        statement.bind(1, std::string(id));
                        return fetch_optional(statement, decode_clipboard_item);
                      });
}

asio::awaitable<Result<std::optional<ClipboardItem>>> db_find_clipboard_item_by_id(Pool pool,
                                                                                   std::string id) {
  auto work = [id = std::move(id)](SQLite::Database& db) {
    return db_find_clipboard_item_by_id(db, id);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::optional<std::string>> db_find_item_id_by_content_hash(SQLite::Database& db,
                                                                   std::string_view content_hash) {
  return with_context(
      "failed to find clipboard item by content_hash", [&]() -> Result<std::optional<std::string>> {
        SQLite::Statement statement(db,
                                    "SELECT id FROM clipboard_items WHERE content_hash = ?"
                                    " ORDER BY created_at DESC LIMIT 1");
        statement.bind(1, std::string(content_hash));
        auto read_id = [](const Row& row) { return row.get<std::string>("id"); };
        return fetch_optional(statement, read_id);
      });
}

asio::awaitable<Result<std::optional<std::string>>> db_find_item_id_by_content_hash(
    Pool pool, std::string content_hash) {
  auto work = [content_hash = std::move(content_hash)](SQLite::Database& db) {
    return db_find_item_id_by_content_hash(db, content_hash);
  };
  return run_on_pool(std::move(pool), std::move(work));
}

Result<std::uint64_t> db_sqlite_free_bytes(SQLite::Database& db) {
  return with_context("failed to read sqlite free pages", [&]() -> Result<std::uint64_t> {
    const std::int64_t bytes = db.execAndGet(
                                     "SELECT (SELECT freelist_count FROM pragma_freelist_count())"
                                     " * (SELECT page_size FROM pragma_page_size())")
                                   .getInt64();
    return bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
  });
}

asio::awaitable<Result<std::uint64_t>> db_sqlite_free_bytes(Pool pool) {
  auto work = [](SQLite::Database& db) { return db_sqlite_free_bytes(db); };
  return run_on_pool(std::move(pool), std::move(work));
}

}  // namespace sv::core::db
